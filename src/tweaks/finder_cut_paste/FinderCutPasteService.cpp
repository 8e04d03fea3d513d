/*
 * Turns Command-X into a copy that is remembered as a cut, and a later Command-V into a move by
 * adding Option. A cut is first tracked by a generation number, then confirmed after a delay by
 * the pasteboard's change count, which is also written to the shared defaults. Each key-down first
 * reconciles this memory with the pasteboard and the defaults. The active transform is separate
 * state: it lasts from a rewritten key-down to its key-up.
 */
#include "tweaks/finder_cut_paste/FinderCutPasteService.h"

#include "tweaks/finder_cut_paste/FinderClipboardState.h"

namespace velmo {

namespace EventFlag = platform::EventFlag;
using platform::EventType;
using platform::InputEvent;
namespace KeyCode = platform::KeyCode;

const EventTapServiceError::Messages FinderCutPasteService::errorMessages{
    "Desktop menolak pemantauan shortcut file manager. Tutup semua instance Velmo, buka satu aplikasi saja, "
    "lalu coba lagi.",
    "Velmo belum bisa mantau shortcut file manager."};

namespace {

EventTapServiceConfiguration configuration() {
    EventTapServiceConfiguration configuration;
    configuration.logCategory = "FinderCutPaste";
    configuration.startedMessage = "Finder Cut & Paste monitoring started";
    configuration.stoppedMessage = "Finder Cut & Paste monitoring stopped";
    configuration.errorMessages = FinderCutPasteService::errorMessages;
    configuration.mask = FinderCutPasteService::eventMask;
    return configuration;
}

}  // namespace

std::shared_ptr<FinderCutPasteService> FinderCutPasteService::make(
    const platform::Host& host, std::shared_ptr<FinderContextProviding> contextProvider,
    std::shared_ptr<platform::Pasteboard> pasteboard, std::shared_ptr<platform::Defaults> stateDefaults) {
    return std::shared_ptr<FinderCutPasteService>(new FinderCutPasteService(
        host, std::move(contextProvider), std::move(pasteboard), std::move(stateDefaults)));
}

FinderCutPasteService::FinderCutPasteService(const platform::Host& host,
                                             std::shared_ptr<FinderContextProviding> contextProvider,
                                             std::shared_ptr<platform::Pasteboard> pasteboard,
                                             std::shared_ptr<platform::Defaults> stateDefaults)
    : EventTapService(host, configuration()),
      contextProvider_(std::move(contextProvider)),
      pasteboard_(std::move(pasteboard)),
      stateDefaults_(std::move(stateDefaults)) {}

// Only a key-down can be swallowed; key-ups and other events pass, at most rewritten.
bool FinderCutPasteService::handle(EventType type, InputEvent& event) {
    if (type == EventType::keyDown) return handleKeyDown(event);
    if (type == EventType::keyUp) handleKeyUp(event);
    return true;
}

bool FinderCutPasteService::handleKeyDown(InputEvent& event) {
    const std::int64_t keyCode = event.keyCode;
    // Runs before the key is judged, so that a cut recorded in the shared defaults counts and one
    // whose pasteboard content was replaced does not.
    syncPendingCutFromSharedState();
    const bool isAutorepeat = event.autorepeat != 0;
    // Repeats of a held key whose press was rewritten would repeat the rewrite.
    if (isAutorepeat && activeTransform_) return false;
    const platform::EventFlags flags = event.flags;
    const FinderContext context = contextProvider_->currentContext();
    const std::int64_t changeCount = pasteboard_->changeCount();
    if (isAutorepeat) return true;

    // Escape drops the cut but still reaches the application, which may have its own use for it.
    if (keyCode == KeyCode::escape && isCutPending()) {
        clearPendingCut();
        return true;
    }
    const bool isCommandOnly = (flags & EventFlag::command) && !(flags & commandOnlyExcluded);
    if (!isCommandOnly) return true;

    switch (keyCode) {
        case KeyCode::x:
            if (context.allowsFileShortcut()) {
                // Tracking starts before the event is let through, because it has to read the
                // change count from before the copy.
                beginCutTracking();
                activeTransform_ = ActiveTransform::cutToCopy;
                event.keyCode = KeyCode::c;
                logger().debug("Converted Finder Cmd+X to a tracked copy");
            }
            return true;
        case KeyCode::c:
            // A plain copy replaces the cut, so the next paste must not move files.
            if (isCutPending()) clearPendingCut();
            return true;
        case KeyCode::v: {
            if (!isCutPending()) return true;
            // Has to be worked out before clearPendingCut, which empties the count it compares.
            const bool clipboardUnchanged = cutClipboardChangeCount_ == changeCount;
            // The cut is used up even if the context then rules out a move, in which case the key
            // goes through as an ordinary paste.
            clearPendingCut();
            if (context.allowsFileShortcut() && clipboardUnchanged) {
                activeTransform_ = ActiveTransform::pasteToMove;
                event.flags |= EventFlag::option;
                logger().debug("Converted Finder Cmd+V to Move Item Here");
            }
            return true;
        }
        default:
            return true;
    }
}

// The incoming key-up still carries the key that was pressed, X or V, and gets the same rewrite as
// its key-down so that the two match. Key-ups of other keys leave the transform in place.
// Modifiers are not checked, so releasing Command first does no harm.
void FinderCutPasteService::handleKeyUp(InputEvent& event) {
    if (!activeTransform_) return;
    const ActiveTransform transform = *activeTransform_;
    const std::int64_t key = transform == ActiveTransform::cutToCopy ? KeyCode::x : KeyCode::v;
    if (event.keyCode != key) return;
    activeTransform_.reset();
    if (transform == ActiveTransform::cutToCopy)
        event.keyCode = KeyCode::c;
    else
        event.flags |= EventFlag::option;
}

void FinderCutPasteService::syncPendingCutFromSharedState() {
    const std::int64_t current = pasteboard_->changeCount();
    // The service's own confirmed cut still stands.
    if (cutClipboardChangeCount_ == current && pendingCutGeneration_) return;
    if (stateDefaults_ && FinderClipboardState::isPendingCut(current, *stateDefaults_)) {
        // Generation 0 marks a cut taken over from the shared defaults instead of one started by
        // beginCutTracking.
        pendingCutGeneration_ = 0;
        cutClipboardChangeCount_ = current;
    } else {
        pendingCutGeneration_.reset();
        cutClipboardChangeCount_.reset();
    }
}

void FinderCutPasteService::beginCutTracking() {
    // Tells overlapping cuts apart: if one cut gets generation 4 and the next gets 5, the delayed
    // check of the first finds 5 and leaves the newer cut alone.
    const std::int64_t generation = ++cutSequence_;
    pendingCutGeneration_ = generation;
    // Read before Finder copies, so that the confirmation can tell whether the copy happened.
    const std::int64_t countBefore = pasteboard_->changeCount();
    // The count that belongs to this cut is not known until the copy has happened; confirmCut
    // fills it in.
    cutClipboardChangeCount_.reset();
    mainLoop()->after(confirmationDelay, [weak = weak_from_this(), generation, countBefore] {
        if (auto self = weak.lock()) self->confirmCut(generation, countBefore);
    });
}

void FinderCutPasteService::confirmCut(std::int64_t generation, std::int64_t countBefore) {
    // Consumed, cancelled or replaced in the meantime.
    if (pendingCutGeneration_ != generation) return;
    const std::int64_t count = pasteboard_->changeCount();
    if (count == countBefore) {
        // Finder copied nothing (nothing was selected): there is nothing to move later.
        clearPendingCut();
        return;
    }
    // With 7 before the copy and 8 now, 8 is kept here and in the shared defaults, and the cut
    // stands while the pasteboard stays at 8.
    cutClipboardChangeCount_ = count;
    if (!stateDefaults_) return;
    stateDefaults_->set(FinderClipboardState::pendingChangeCountKey, count);
    stateDefaults_->synchronize();
}

// Forgets the cut both in memory and in the shared defaults; if only memory were cleared, the next
// sync could take the same cut over again. Without defaults, memory is all there is.
void FinderCutPasteService::clearPendingCut() {
    pendingCutGeneration_.reset();
    cutClipboardChangeCount_.reset();
    if (!stateDefaults_) return;
    stateDefaults_->remove(FinderClipboardState::pendingChangeCountKey);
    stateDefaults_->synchronize();
}

// An activation clears the cut but not the transform, a disabled tap clears the transform but not
// the cut, and any other reset clears both.
void FinderCutPasteService::resetRewriteState(Reset when) {
    if (when != Reset::activation) activeTransform_.reset();
    // A disabled tap ends the key being rewritten, not the user's cut.
    if (when != Reset::tapDisabled) clearPendingCut();
}

}  // namespace velmo
