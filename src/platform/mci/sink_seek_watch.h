// Watches what reaches the music sink after a seek, to tell a seek that ended the song at once
// (the end of the stream came before any sound) from one that found the place. Some files (WMA
// Pro and Lossless with few, large packets, say) say they can seek, yet any seek into them ends
// the stream: only what follows the seek tells. Arm and read on the device's thread; the probe
// runs on GStreamer's streaming thread.
#pragma once

#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

class SinkSeekWatch {
public:
  // Watches the "sink" pad of sink (the element given to playbin as its audio sink). A sink
  // without one is not watched: EndedBeforeSound then always answers false.
  explicit SinkSeekWatch(GstElement* sink);
  ~SinkSeekWatch();
  SinkSeekWatch(const SinkSeekWatch&) = delete;
  SinkSeekWatch& operator=(const SinkSeekWatch&) = delete;

  // Starts a new watch. Call with the pipeline standing paused and prerolled, right before the
  // seek: nothing then flows past the sink's pad but what the seek sends.
  void Arm();
  // True when, since Arm, the end of the stream reached the sink and no sound did.
  bool EndedBeforeSound() const;

  struct Flow;

private:
  GstPad* m_pad = nullptr;
  unsigned long m_probe = 0;
  Flow* m_flow = nullptr;  // owned by the probe: freed when it is removed
};
