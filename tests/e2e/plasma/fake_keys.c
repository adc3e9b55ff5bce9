/* Presses keys inside KWin through its fake-input protocol, as a real keyboard would: each
 * argument is a chord of evdev key codes joined by '+' (e.g. "29+125+19" for Ctrl+Meta+R),
 * pressed in order and released in reverse. KWin offers the protocol only to programs whose
 * desktop file grants it (X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input).
 * Exit status: 0 keys sent, 2 the protocol is not offered to this program, 1 any other failure. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <wayland-client.h>

#include "fake-input-client-protocol.h"

#define KEY_PRESSED 1
#define KEY_RELEASED 0

static struct org_kde_kwin_fake_input *fake_input;

static void global_added(void *data, struct wl_registry *registry, uint32_t name,
                         const char *interface, uint32_t version) {
  (void)data;
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void global_removed(void *data, struct wl_registry *registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {global_added, global_removed};

int main(int argc, char **argv) {
  struct wl_display *display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "fake_keys: no Wayland display\n");
    return 1;
  }
  struct wl_registry *registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (!fake_input) {
    fprintf(stderr, "fake_keys: org_kde_kwin_fake_input (version 4) is not offered\n");
    wl_display_disconnect(display);
    return 2;
  }
  org_kde_kwin_fake_input_authenticate(fake_input, "xqplayer tests", "presses hotkeys");
  for (int i = 1; i < argc; ++i) {
    uint32_t keys[8];
    int count = 0;
    char *chord = strdup(argv[i]);
    for (char *part = strtok(chord, "+"); part && count < 8; part = strtok(NULL, "+"))
      keys[count++] = (uint32_t)strtoul(part, NULL, 10);
    free(chord);
    for (int k = 0; k < count; ++k) {
      org_kde_kwin_fake_input_keyboard_key(fake_input, keys[k], KEY_PRESSED);
      wl_display_roundtrip(display);
    }
    for (int k = count - 1; k >= 0; --k) {
      org_kde_kwin_fake_input_keyboard_key(fake_input, keys[k], KEY_RELEASED);
      wl_display_roundtrip(display);
    }
  }
  const int failed = wl_display_roundtrip(display) < 0;
  org_kde_kwin_fake_input_destroy(fake_input);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return failed ? 1 : 0;
}
