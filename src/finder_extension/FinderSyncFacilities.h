#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/AlertPresenter.h"
#include "platform/ContainingApplication.h"
#include "platform/ContentTypes.h"
#include "platform/Defaults.h"
#include "platform/FileLocks.h"
#include "platform/FileViewer.h"
#include "platform/FinderSyncController.h"
#include "platform/ImageCodec.h"
#include "platform/Locations.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "shared/DeadlineClock.h"

namespace velmo {

// The home folder of the user database's entry for this process's real user id; nothing when there
// is no entry or it names no home folder.
using AccountHomeLookup = std::function<std::optional<std::filesystem::path>()>;

// The facilities the file-manager extension uses; the program that hosts it fills them in. Every
// pointer must be set.
struct FinderSyncFacilities {
    std::shared_ptr<platform::FinderSyncController> controller;
    std::shared_ptr<platform::DefaultsStore> defaults;
    std::shared_ptr<platform::Locations> locations;
    AccountHomeLookup accountHome = realUserAccountHome;
    std::shared_ptr<platform::DistributedNotificationCenter> distributedNotifications;
    std::shared_ptr<platform::Pasteboard> pasteboard;
    std::shared_ptr<platform::ContentTypes> contentTypes;
    std::shared_ptr<platform::ImageCodec> imageCodec;
    std::shared_ptr<platform::FileLocks> fileLocks;
    std::shared_ptr<platform::FileViewer> fileViewer;
    std::shared_ptr<platform::AlertPresenter> alerts;
    std::shared_ptr<platform::ContainingApplication> containingApplication;
    // Read by the bounded file routines (checksums, folder trees).
    DeadlineClock clock = steadyDeadlineClock();

    // The user database's home folder of getuid().
    static std::optional<std::filesystem::path> realUserAccountHome();
};

}  // namespace velmo
