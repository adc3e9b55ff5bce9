// The audio channel's log ("xqplayer.mci"), one category for its GStreamer files.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMci)
