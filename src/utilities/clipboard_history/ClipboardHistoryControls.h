#pragma once

#include <memory>

#include "utilities/clipboard_history/ClipboardHistoryEntry.h"

namespace velmo {

class ClipboardHistoryService;

// What the clipboard history panel asks of the utility view model: its history service, switching
// recording on and off, clearing, and restoring an entry (false, with the failure reported by the
// view model, when nothing could be put back).
class ClipboardHistoryControls {
public:
    virtual ~ClipboardHistoryControls() = default;
    virtual std::shared_ptr<ClipboardHistoryService> clipboardHistoryService() const = 0;
    virtual void setClipboardHistoryEnabled(bool on) = 0;
    virtual void clearClipboardHistory() = 0;
    virtual bool restoreClipboardHistory(const ClipboardHistoryEntry& entry) = 0;
};

}  // namespace velmo
