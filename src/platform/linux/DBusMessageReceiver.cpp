#include "platform/linux/DBusMessageReceiver.h"

// The receiver is header-only; its meta-object is compiled here.
#include "moc_DBusMessageReceiver.cpp"
