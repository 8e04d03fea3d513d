#pragma once

#include <memory>

#include "platform/ServicesMenu.h"

namespace velmo::platform::linux_impl {

// The services menu on the session bus: while the entries are installed, the program owns the name
// "com.quintel.Velmo" and answers the interface "com.quintel.Velmo.Services" at
// "/com/quintel/Velmo/Services", one method per entry taking the items as URIs ("as") and the user data
// ("s"). A failing entry answers the error "com.quintel.Velmo.Services.Failed" with its text. Calls run
// on the main thread. Without a session bus nothing is offered.
class DBusServicesMenu : public ServicesMenu {
public:
    static constexpr const char* serviceName = "com.quintel.Velmo";
    static constexpr const char* objectPath = "/com/quintel/Velmo/Services";
    static constexpr const char* interfaceName = "com.quintel.Velmo.Services";
    static constexpr const char* failedErrorName = "com.quintel.Velmo.Services.Failed";

    DBusServicesMenu();
    ~DBusServicesMenu() override;
    DBusServicesMenu(const DBusServicesMenu&) = delete;
    DBusServicesMenu& operator=(const DBusServicesMenu&) = delete;

    bool install(std::vector<std::string> entries, Handler handler) override;
    void uninstall() override;

private:
    class Object;
    std::unique_ptr<Object> object_;
    bool registered_ = false;
};

}  // namespace velmo::platform::linux_impl
