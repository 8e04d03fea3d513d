#include "CatalogHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmo::cleanup;
using namespace velmo::cleanup::testing;
using velmo::platform::RunningApplication;
using C = CleanupCategory;
namespace fs = std::filesystem;

namespace {

constexpr double h1 = 3600, d7 = 604800, d14 = 1209600, d30 = 2592000;

const std::set<std::string> adobeOwners = {"com.adobe.PremierePro",     "com.adobe.AfterEffects",
                                           "com.adobe.ame.application", "com.adobe.Audition",
                                           "com.adobe.Photoshop",       "com.adobe.bridge"};
const std::set<std::string> adobeProcesses = {
    "Adobe Premiere Pro", "Adobe After Effects", "After Effects",   "Adobe Media Encoder",
    "Adobe Audition",     "Adobe Bridge",        "Adobe Photoshop", "Photoshop"};

// Compares row by row so that a long catalog names the first rows that differ.
void expectSameRows(const std::vector<Row>& actual, const std::vector<Row>& expected) {
    EXPECT_EQ(actual.size(), expected.size());
    Row missing;
    missing.path = "(none)";
    int reported = 0;
    for (std::size_t i = 0; i < std::max(actual.size(), expected.size()) && reported < 5; ++i) {
        const Row& a = i < actual.size() ? actual[i] : missing;
        const Row& e = i < expected.size() ? expected[i] : missing;
        if (a == e) continue;
        ++reported;
        ADD_FAILURE() << "root " << i << ":\n  actual   " << ::testing::PrintToString(a) << "\n  expected "
                      << ::testing::PrintToString(e);
    }
}

}  // namespace

TEST(CleanupCatalog, EveryFixedLocationRegistersInStepOrderWithItsValuesAndCategory) {
    // clang-format off
    const std::vector<Row> expected = {
        // The Trash, logs, diagnostics, identity caches.
        {".local/share/Trash", "Trash", 0, {}, {}, C::trash},
        {"Library/Logs", "old logs", d30, {}, {}, C::temporaryAndLogs},
        {"Library/DiagnosticReports", "diagnostic reports", d7, {}, {}, C::temporaryAndLogs},
        {"Library/IdentityCaches", "identity cache", 0, {}, {}, C::applicationCaches},
        {"Library/Suggestions", "suggestion cache", 0, {}, {"suggestd", "Siri"}, C::applicationCaches},
        {"Library/Messages/Caches/Previews/Attachments", "Messages preview cache", 0, {"com.apple.MobileSMS"}, {"Messages", "imagent"}, C::applicationCaches},
        {"Library/Messages/Caches/Previews/StickerCache", "Messages sticker cache", 0, {"com.apple.MobileSMS"}, {"Messages", "imagent"}, C::applicationCaches},
        {"Library/Caches/com.apple.QuickLook.thumbnailcache", "Quick Look thumbnails", 0, {}, {"quicklookd", "QuickLookUIService"}, C::applicationCaches},
        {"Library/Caches/Quick Look", "Quick Look cache", 0, {}, {"quicklookd", "QuickLookUIService"}, C::applicationCaches},
        {"Library/Caches/GeoServices", "map tile cache", d7, {}, {"geod", "Maps"}, C::applicationCaches},
        {"Library/Caches/com.apple.WebKit.Networking", "WebKit network cache", d7, {}, {"com.apple.WebKit.Networking"}, C::applicationCaches},
        {"Library/Caches/com.apple.photoanalysisd", "photo analysis cache", d14, {}, {"photoanalysisd"}, C::applicationCaches},
        {"Library/Caches/com.apple.akd", "Apple account cache", d14, {}, {"akd"}, C::applicationCaches},
        {"Library/Caches/com.apple.AppleMediaServices", "Apple media-services cache", d7, {}, {"amsaccountsd", "appstoreagent"}, C::applicationCaches},
        {"Library/Caches/com.apple.duetexpertd", "usage intelligence cache", d14, {}, {"duetexpertd"}, C::applicationCaches},
        {"Library/Caches/com.apple.parsecd", "system suggestion cache", d14, {}, {"parsecd"}, C::applicationCaches},
        {"Library/Caches/com.apple.python", "Apple Python cache", d14, {}, {"python", "python3"}, C::applicationCaches},
        {"Library/Caches/com.apple.mail", "Mail cache", d7, {"com.apple.mail"}, {"Mail"}, C::applicationCaches},
        {"Library/Caches/com.apple.iWork.Pages", "iWork cache", d7, {"com.apple.iWork.Pages"}, {"Pages"}, C::applicationCaches},
        {"Library/Caches/com.apple.iWork.Numbers", "iWork cache", d7, {"com.apple.iWork.Numbers"}, {"Numbers"}, C::applicationCaches},
        {"Library/Caches/com.apple.iWork.Keynote", "iWork cache", d7, {"com.apple.iWork.Keynote"}, {"Keynote"}, C::applicationCaches},
        {"Library/Caches/com.apple.Music", "Music cache", d7, {"com.apple.Music"}, {"Music"}, C::applicationCaches},
        {"Library/Caches/com.apple.podcasts", "Podcasts cache", d7, {"com.apple.podcasts"}, {"Podcasts"}, C::applicationCaches},
        {"Library/Caches/com.apple.TV", "TV cache", d7, {"com.apple.TV"}, {"TV"}, C::applicationCaches},
        {"Library/Caches/com.apple.rosetta.update", "Rosetta update cache", d7, {}, {"softwareupdated", "oahd"}, C::applicationCaches},
        {"Library/Caches/com.apple.amp.mediasevicesd", "Apple media-service cache", d7, {}, {"mediasevicesd"}, C::applicationCaches},
        {"Library/Containers/com.apple.wallpaper.agent/Data/Library/Caches", "wallpaper service cache", d7, {}, {"WallpaperAgent"}, C::applicationCaches},
        {"Library/Containers/com.apple.mediaanalysisd/Data/Library/Caches", "media analysis cache", d7, {}, {"mediaanalysisd"}, C::applicationCaches},
        {"Library/Containers/com.apple.mediaanalysisd/Data/tmp", "media analysis temporary files", d7, {}, {"mediaanalysisd"}, C::temporaryAndLogs},
        {"Library/Containers/com.apple.configurator.xpc.InternetService/Data/tmp", "Configurator temporary files", d7, {}, {"Apple Configurator", "AMPDevicesAgent"}, C::temporaryAndLogs},
        {"Library/Containers/com.apple.wallpaper.extension.aerials/Data/tmp", "wallpaper temporary files", d7, {}, {"WallpaperAgent"}, C::temporaryAndLogs},
        {"Library/Containers/com.apple.geod/Data/tmp", "map service temporary files", d7, {}, {"geod", "Maps"}, C::temporaryAndLogs},
        {"Library/Containers/com.apple.AppleMediaServicesUI.UtilityExtension/Data/tmp", "Apple media-services temporary files", d7, {}, {"amsaccountsd", "appstoreagent"}, C::temporaryAndLogs},
        {"Library/Containers/com.apple.AppStore/Data/Library/Caches", "App Store cache", d7, {"com.apple.AppStore"}, {"App Store", "appstoreagent"}, C::applicationCaches},
        {"Library/Containers/com.apple.stocks/Data/Library/Caches", "Stocks cache", d7, {"com.apple.stocks"}, {"Stocks"}, C::applicationCaches},
        {"Library/Containers/com.apple.NeptuneOneExtension/Data/Library/Caches", "Apple Intelligence extension cache", d7, {}, {"NeptuneOneExtension"}, C::applicationCaches},
        {"Library/Containers/com.apple.AvatarUI.AvatarPickerMemojiPicker/Data/Library/Caches", "Memoji picker cache", d7, {}, {}, C::applicationCaches},
        {"Library/Containers/com.apple.AMPArtworkAgent/Data/Library/Caches", "media artwork cache", d7, {}, {"AMPArtworkAgent"}, C::applicationCaches},
        {"Library/Containers/com.apple.CoreDevice.CoreDeviceService/Data/Library/Caches", "device service cache", d7, {}, {"CoreDeviceService"}, C::applicationCaches},
        {"Library/Containers/com.apple.podcasts/Data/tmp/StreamedMedia", "podcast streamed-media cache", 0, {"com.apple.podcasts"}, {"Podcasts"}, C::applicationCaches},
        {"Library/Group Containers/group.com.apple.coreservices.useractivityd/shared-pasteboard", "Handoff clipboard cache", h1, {}, {}, C::applicationCaches},
        {"Library/Caches/com.apple.Safari", "browser cache", 0, {"com.apple.Safari"}, {"Safari"}, C::browserCaches},
        {"Library/Caches/Google/Chrome", "browser cache", 0, {"com.google.Chrome"}, {"Google Chrome"}, C::browserCaches},
        {"Library/Caches/Microsoft Edge", "browser cache", 0, {"com.microsoft.edgemac"}, {"Microsoft Edge"}, C::browserCaches},
        {"Library/Caches/BraveSoftware/Brave-Browser", "browser cache", 0, {"com.brave.Browser"}, {"Brave Browser"}, C::browserCaches},
        {"Library/Caches/Firefox", "browser cache", 0, {"org.mozilla.firefox"}, {"firefox"}, C::browserCaches},
        {"Library/Caches/company.thebrowser.Browser", "browser cache", 0, {"company.thebrowser.Browser"}, {"Arc"}, C::browserCaches},
        {"Library/Caches/com.vivaldi.Vivaldi", "browser cache", 0, {"com.vivaldi.Vivaldi"}, {"Vivaldi"}, C::browserCaches},
        {"Library/Caches/com.operasoftware.Opera", "browser cache", 0, {"com.operasoftware.Opera"}, {"Opera"}, C::browserCaches},
        {"Library/Caches/org.chromium.Chromium", "browser cache", 0, {"org.chromium.Chromium"}, {"Chromium"}, C::browserCaches},
        {"Library/Caches/company.thebrowser.dia", "browser cache", 0, {"company.thebrowser.dia"}, {"Dia"}, C::browserCaches},
        {"Library/Caches/net.imput.helium", "browser cache", 0, {"net.imput.helium"}, {"Helium"}, C::browserCaches},
        {"Library/Caches/Yandex/YandexBrowser", "browser cache", 0, {"ru.yandex.desktop.yandex-browser"}, {"Yandex"}, C::browserCaches},
        {"Library/Caches/Comet", "browser cache", 0, {}, {"Comet"}, C::browserCaches},
        {"Library/Caches/com.kagi.kagimacOS", "browser cache", 0, {"com.kagi.kagimacOS"}, {"Orion"}, C::browserCaches},
        {"Library/Caches/zen", "browser cache", 0, {}, {"Zen"}, C::browserCaches},
        {"Library/Caches/com.tencent.QQBrowser3", "browser cache", 0, {"com.tencent.QQBrowser3"}, {"QQBrowser"}, C::browserCaches},
        {".cache/puppeteer", "Puppeteer browser cache", d7, {}, {"node", "puppeteer"}, C::browserCaches},
        {"Library/Application Support/Google/GoogleUpdater/crx_cache", "Google updater cache", d7, {}, {"GoogleUpdater", "GoogleUpdaterAgent"}, C::applicationCaches},
        {"Library/Application Support/com.operasoftware.Opera/Application Cache", "Opera profile cache", 0, {"com.operasoftware.Opera"}, {"Opera", "Opera Helper"}, C::applicationCaches},
        {"Library/Application Support/com.operasoftware.Opera/Cache", "Opera profile cache", 0, {"com.operasoftware.Opera"}, {"Opera", "Opera Helper"}, C::applicationCaches},
        {"Library/Application Support/com.operasoftware.Opera/Code Cache", "Opera profile cache", 0, {"com.operasoftware.Opera"}, {"Opera", "Opera Helper"}, C::applicationCaches},
        {"Library/Application Support/com.operasoftware.Opera/GPUCache", "Opera profile cache", 0, {"com.operasoftware.Opera"}, {"Opera", "Opera Helper"}, C::applicationCaches},
        {"Library/Application Support/com.operasoftware.Opera/Service Worker/CacheStorage", "Opera profile cache", 0, {"com.operasoftware.Opera"}, {"Opera", "Opera Helper"}, C::applicationCaches},
        {"Library/Caches/Adobe", "Adobe cache", 0, adobeOwners, adobeProcesses, C::creativeCaches},
        {"Library/Application Support/Adobe/Common/Media Cache", "Adobe cache", 0, adobeOwners, adobeProcesses, C::creativeCaches},
        {"Library/Application Support/Adobe/Common/Media Cache Files", "Adobe cache", 0, adobeOwners, adobeProcesses, C::creativeCaches},
        {"Library/Application Support/Adobe/Common/Media Cache Database", "Adobe cache", 0, adobeOwners, adobeProcesses, C::creativeCaches},
        {"Library/Application Support/Adobe/Common/Peak Files", "Adobe cache", 0, adobeOwners, adobeProcesses, C::creativeCaches},
        {"Library/Application Support/Slack/Cache", "application cache", 0, {"com.tinyspeck.slackmacgap"}, {"Slack"}, C::applicationCaches},
        {"Library/Application Support/Slack/Code Cache", "application cache", 0, {"com.tinyspeck.slackmacgap"}, {"Slack"}, C::applicationCaches},
        {"Library/Application Support/Slack/GPUCache", "application cache", 0, {"com.tinyspeck.slackmacgap"}, {"Slack"}, C::applicationCaches},
        {"Library/Application Support/discord/Cache", "application cache", 0, {"com.hnc.Discord"}, {"Discord"}, C::applicationCaches},
        {"Library/Application Support/discord/Code Cache", "application cache", 0, {"com.hnc.Discord"}, {"Discord"}, C::applicationCaches},
        {"Library/Application Support/discord/GPUCache", "application cache", 0, {"com.hnc.Discord"}, {"Discord"}, C::applicationCaches},
        {"Library/Application Support/Figma/Cache", "application cache", 0, {"com.figma.Desktop"}, {"Figma"}, C::applicationCaches},
        {"Library/Application Support/Figma/Code Cache", "application cache", 0, {"com.figma.Desktop"}, {"Figma"}, C::applicationCaches},
        {"Library/Application Support/Cursor/Cache", "application cache", 0, {"com.todesktop.230313mzl4w4u92"}, {"Cursor"}, C::applicationCaches},
        {"Library/Application Support/Cursor/Code Cache", "application cache", 0, {"com.todesktop.230313mzl4w4u92"}, {"Cursor"}, C::applicationCaches},
        {"Library/Application Support/Cursor/GPUCache", "application cache", 0, {"com.todesktop.230313mzl4w4u92"}, {"Cursor"}, C::applicationCaches},
        {"Library/Application Support/Code/Cache", "application cache", 0, {"com.microsoft.VSCode"}, {"Visual Studio Code", "Code"}, C::applicationCaches},
        {"Library/Application Support/Code/Code Cache", "application cache", 0, {"com.microsoft.VSCode"}, {"Visual Studio Code", "Code"}, C::applicationCaches},
        {"Library/Application Support/Code/GPUCache", "application cache", 0, {"com.microsoft.VSCode"}, {"Visual Studio Code", "Code"}, C::applicationCaches},
        {"Library/Application Support/Code/CachedData", "application cache", 0, {"com.microsoft.VSCode"}, {"Visual Studio Code", "Code"}, C::applicationCaches},
        {"Library/Application Support/Code/CachedExtensionVSIXs", "application cache", 0, {"com.microsoft.VSCode"}, {"Visual Studio Code", "Code"}, C::applicationCaches},
        {"Library/Application Support/Code/logs", "application cache", 0, {"com.microsoft.VSCode"}, {"Visual Studio Code", "Code"}, C::applicationCaches},
        {"Library/Application Support/Notion/Cache", "application cache", 0, {"notion.id"}, {"Notion"}, C::applicationCaches},
        {"Library/Application Support/Notion/Code Cache", "application cache", 0, {"notion.id"}, {"Notion"}, C::applicationCaches},
        {"Library/Application Support/Notion/GPUCache", "application cache", 0, {"notion.id"}, {"Notion"}, C::applicationCaches},
        {"Library/Application Support/Microsoft/Teams/Cache", "application cache", 0, {"com.microsoft.teams2", "com.microsoft.teams"}, {"Microsoft Teams", "Teams"}, C::applicationCaches},
        {"Library/Application Support/Microsoft/Teams/Application Cache", "application cache", 0, {"com.microsoft.teams2", "com.microsoft.teams"}, {"Microsoft Teams", "Teams"}, C::applicationCaches},
        {"Library/Application Support/Microsoft/Teams/Code Cache", "application cache", 0, {"com.microsoft.teams2", "com.microsoft.teams"}, {"Microsoft Teams", "Teams"}, C::applicationCaches},
        {"Library/Application Support/Microsoft/Teams/GPUCache", "application cache", 0, {"com.microsoft.teams2", "com.microsoft.teams"}, {"Microsoft Teams", "Teams"}, C::applicationCaches},
        {"Library/Application Support/Microsoft/Teams/logs", "application cache", 0, {"com.microsoft.teams2", "com.microsoft.teams"}, {"Microsoft Teams", "Teams"}, C::applicationCaches},
        {"Library/Application Support/Microsoft/Teams/tmp", "application cache", 0, {"com.microsoft.teams2", "com.microsoft.teams"}, {"Microsoft Teams", "Teams"}, C::applicationCaches},
        {"Library/Application Support/Claude/Cache", "application cache", 0, {"com.anthropic.claudefordesktop"}, {"Claude"}, C::applicationCaches},
        {"Library/Application Support/Claude/Code Cache", "application cache", 0, {"com.anthropic.claudefordesktop"}, {"Claude"}, C::applicationCaches},
        {"Library/Application Support/Claude/GPUCache", "application cache", 0, {"com.anthropic.claudefordesktop"}, {"Claude"}, C::applicationCaches},
        {"Library/Application Support/CodeBuddyExtension/Cache", "application cache", 0, {}, {"CodeBuddy"}, C::applicationCaches},
        {"Library/Application Support/CodeBuddyExtension/logs", "application cache", 0, {}, {"CodeBuddy"}, C::applicationCaches},
        {"Library/Application Support/CodeBuddy CN/Cache", "application cache", 0, {}, {"CodeBuddy"}, C::applicationCaches},
        {"Library/Application Support/CodeBuddy CN/CachedData", "application cache", 0, {}, {"CodeBuddy"}, C::applicationCaches},
        {"Library/Application Support/CodeBuddy CN/CachedExtensionVSIXs", "application cache", 0, {}, {"CodeBuddy"}, C::applicationCaches},
        {"Library/Application Support/CodeBuddy CN/Code Cache", "application cache", 0, {}, {"CodeBuddy"}, C::applicationCaches},
        {"Library/Application Support/CodeBuddy CN/GPUCache", "application cache", 0, {}, {"CodeBuddy"}, C::applicationCaches},
        {"Library/Application Support/CodeBuddy CN/logs", "application cache", 0, {}, {"CodeBuddy"}, C::applicationCaches},
        {"Library/Application Support/Steam/htmlcache", "Steam web cache", 0, {"com.valvesoftware.steam"}, {"Steam", "steam_osx", "steamwebhelper"}, C::applicationCaches},
        {"Library/Application Support/Steam/appcache", "Steam application cache", 0, {"com.valvesoftware.steam"}, {"Steam", "steam_osx", "steamwebhelper"}, C::applicationCaches},
        {"Library/Application Support/Steam/depotcache", "Steam depot cache", 0, {"com.valvesoftware.steam"}, {"Steam", "steam_osx", "steamwebhelper"}, C::applicationCaches},
        {"Library/Application Support/Steam/steamapps/shadercache", "Steam shader cache", 0, {"com.valvesoftware.steam"}, {"Steam", "steam_osx", "steamwebhelper"}, C::applicationCaches},
        {"Library/Application Support/Steam/logs", "Steam logs", 0, {"com.valvesoftware.steam"}, {"Steam", "steam_osx", "steamwebhelper"}, C::applicationCaches},
        {"Library/Application Support/Battle.net/Cache", "Battle.net cache", 0, {"com.blizzard.battle.net"}, {"Battle.net", "Agent"}, C::applicationCaches},
        {"Library/Application Support/minecraft/logs", "Minecraft logs", 0, {"com.mojang.minecraftlauncher"}, {"Minecraft", "java"}, C::applicationCaches},
        {"Library/Application Support/minecraft/crash-reports", "Minecraft crash reports", 0, {"com.mojang.minecraftlauncher"}, {"Minecraft", "java"}, C::applicationCaches},
        {"Library/Application Support/minecraft/webcache", "Minecraft web cache", 0, {"com.mojang.minecraftlauncher"}, {"Minecraft", "java"}, C::applicationCaches},
        {"Library/Application Support/minecraft/webcache2", "Minecraft web cache", 0, {"com.mojang.minecraftlauncher"}, {"Minecraft", "java"}, C::applicationCaches},
        {"Library/Application Support/spacedrive/thumbnails", "thumbnail cache", 0, {"com.spacedrive.desktop"}, {"Spacedrive"}, C::applicationCaches},
        {"Library/Application Support/Zed/node/cache", "editor package cache", 0, {"dev.zed.Zed"}, {"Zed"}, C::applicationCaches},
        {"Library/Caches/Zed", "editor cache", 0, {"dev.zed.Zed"}, {"Zed"}, C::applicationCaches},
        {"Library/Application Support/com.bohemiancoding.sketch3/cache", "design cache", 0, {"com.bohemiancoding.sketch3"}, {"Sketch"}, C::applicationCaches},
        {"Library/Application Support/Quark/Cache/videoCache", "video cache", 0, {"com.quark.desktop"}, {"Quark"}, C::creativeCaches},
        {"Library/Application Support/stremio/stremio-server/stremio-cache", "streaming cache", 0, {"com.stremio.desktop"}, {"Stremio"}, C::applicationCaches},
        {"Library/Application Support/legcord/Cache", "communication cache", 0, {"com.hnc.Discord"}, {"Legcord"}, C::applicationCaches},
        {"Library/Caches/us.zoom.xos", "communication cache", 0, {"us.zoom.xos"}, {"zoom.us"}, C::applicationCaches},
        {"Library/Caches/com.tencent.xinWeChat", "communication cache", 0, {"com.tencent.xinWeChat"}, {"WeChat"}, C::applicationCaches},
        {"Library/Caches/ru.keepcoder.Telegram", "communication cache", 0, {"ru.keepcoder.Telegram"}, {"Telegram"}, C::applicationCaches},
        {"Library/Caches/net.whatsapp.WhatsApp", "communication cache", 0, {"net.whatsapp.WhatsApp"}, {"WhatsApp"}, C::applicationCaches},
        {"Library/Caches/com.skype.skype", "communication cache", 0, {"com.skype.skype"}, {"Skype"}, C::applicationCaches},
        {"Library/Caches/com.tencent.meeting", "communication cache", 0, {"com.tencent.meeting"}, {"Tencent Meeting"}, C::applicationCaches},
        {"Library/Caches/com.tencent.WeWorkMac", "communication cache", 0, {"com.tencent.WeWorkMac"}, {"WeCom"}, C::applicationCaches},
        {"Library/Caches/com.tencent.qq", "communication cache", 0, {"com.tencent.qq"}, {"QQ"}, C::applicationCaches},
        {"Library/Caches/com.openai.chat", "AI tool cache", 0, {"com.openai.chat"}, {"ChatGPT"}, C::applicationCaches},
        {"Library/Caches/com.anthropic.claudefordesktop", "AI tool cache", 0, {"com.anthropic.claudefordesktop"}, {"Claude"}, C::applicationCaches},
        {"Library/Caches/com.lmstudio.lmstudio", "AI tool cache", 0, {"com.lmstudio.lmstudio"}, {"LM Studio"}, C::applicationCaches},
        {"Library/Containers/com.tencent.xinWeChat/Data/Documents/app_data/log", "WeChat logs", d7, {"com.tencent.xinWeChat"}, {"WeChat", "WeChatAppEx"}, C::applicationCaches},
        {"Library/Containers/com.tencent.xinWeChat/Data/.wxapplet/WMPF", "WeChat mini-program cache", d7, {"com.tencent.xinWeChat"}, {"WeChat", "WeChatAppEx"}, C::applicationCaches},
        {"Library/Containers/com.tencent.WeWorkMac/Data/Library/Application Support/WXWork/Log", "WeCom logs", d7, {"com.tencent.WeWorkMac"}, {"WeCom", "WXWork", "WeComAgent", "企业微信"}, C::applicationCaches},
        {"Library/Caches/dd.work.exclusive4aliding", "DingTalk cache", d7, {}, {"DingTalk", "iDingTalk"}, C::applicationCaches},
        {"Library/Caches/com.alibaba.AliLang.osx", "DingTalk component cache", d7, {}, {"DingTalk", "iDingTalk"}, C::applicationCaches},
        {"Library/Application Support/iDingTalk/log", "DingTalk logs", d30, {}, {"DingTalk", "iDingTalk"}, C::applicationCaches},
        {"Library/Application Support/iDingTalk/holmeslogs", "DingTalk logs", d30, {}, {"DingTalk", "iDingTalk"}, C::applicationCaches},
        {"Library/Caches/com.getdropbox.dropbox", "cloud cache", 0, {"com.getdropbox.dropbox"}, {"Dropbox"}, C::applicationCaches},
        {"Library/Caches/com.google.GoogleDrive", "cloud cache", 0, {"com.google.GoogleDrive"}, {"Google Drive"}, C::applicationCaches},
        {"Library/Caches/com.microsoft.OneDrive", "cloud cache", 0, {"com.microsoft.OneDrive"}, {"OneDrive"}, C::applicationCaches},
        {"Library/Caches/com.box.desktop", "cloud cache", 0, {"com.box.desktop"}, {"Box"}, C::applicationCaches},
        {"Library/Caches/com.microsoft.Word", "Office cache", 0, {"com.microsoft.Word"}, {"Microsoft Word"}, C::applicationCaches},
        {"Library/Caches/com.microsoft.Excel", "Office cache", 0, {"com.microsoft.Excel"}, {"Microsoft Excel"}, C::applicationCaches},
        {"Library/Caches/com.microsoft.Powerpoint", "Office cache", 0, {"com.microsoft.Powerpoint"}, {"Microsoft PowerPoint"}, C::applicationCaches},
        {"Library/Caches/com.microsoft.Outlook", "Office cache", 0, {"com.microsoft.Outlook"}, {"Microsoft Outlook"}, C::applicationCaches},
        {"Library/Containers/com.microsoft.Word/Data/Library/Caches", "Office container cache", 0, {"com.microsoft.Word"}, {"Microsoft Word"}, C::applicationCaches},
        {"Library/Containers/com.microsoft.Word/Data/tmp", "Office temporary files", 0, {"com.microsoft.Word"}, {"Microsoft Word"}, C::temporaryAndLogs},
        {"Library/Containers/com.microsoft.Excel/Data/Library/Caches", "Office container cache", 0, {"com.microsoft.Excel"}, {"Microsoft Excel"}, C::applicationCaches},
        {"Library/Containers/com.microsoft.Excel/Data/tmp", "Office temporary files", 0, {"com.microsoft.Excel"}, {"Microsoft Excel"}, C::temporaryAndLogs},
        {"Library/Caches/com.vmware.fusion", "virtualization cache", d7, {"com.vmware.fusion"}, {"VMware Fusion", "vmware-vmx"}, C::applicationCaches},
        {"Library/Caches/com.utmapp.UTM", "virtualization cache", d7, {"com.utmapp.UTM"}, {"UTM", "qemu-system-aarch64", "qemu-system-x86_64"}, C::applicationCaches},
        {"Library/Containers/com.utmapp.UTM/Data/Library/Caches", "virtualization cache", d7, {"com.utmapp.UTM"}, {"UTM", "qemu-system-aarch64", "qemu-system-x86_64"}, C::applicationCaches},
        {"Library/Containers/com.utmapp.UTM/Data/tmp", "virtualization temporary files", d7, {"com.utmapp.UTM"}, {"UTM", "qemu-system-aarch64", "qemu-system-x86_64"}, C::temporaryAndLogs},
        {"Library/Caches/lima/download/by-url-sha256", "virtualization download cache", d7, {}, {"lima", "limactl"}, C::applicationCaches},
        {".vagrant.d/tmp", "virtualization temporary files", d7, {}, {"vagrant", "ruby"}, C::temporaryAndLogs},
        {"Library/Caches/com.lemon.lvoverseas", "CapCut cache", 0, {"com.lemon"}, {"CapCut"}, C::creativeCaches},
        {"Library/Caches/com.lemon.lvpro", "CapCut cache", 0, {"com.lemon"}, {"CapCut"}, C::creativeCaches},
        {"Library/Containers/com.openai.chat/Data/Library/Caches", "AI tool cache", 0, {"com.openai.chat"}, {"ChatGPT"}, C::applicationCaches},
        {"Library/Developer/Xcode/DerivedData", "developer cache", 0, {"com.apple.dt.Xcode", "com.apple.dt.Instruments"}, {"Xcode", "xcodebuild", "swift", "swiftc", "sourcekit-lsp"}, C::developerCaches},
        {"Library/Developer/Xcode/Products", "developer build cache", 0, {"com.apple.dt.Xcode"}, {"Xcode", "xcodebuild", "swift", "swiftc", "sourcekit-lsp"}, C::developerCaches},
        {"Library/Developer/CoreSimulator/Caches", "simulator cache", 0, {}, {"Xcode", "Simulator", "CoreSimulatorService", "xcodebuild", "xctest", "XCTRunner"}, C::developerCaches},
        {"Library/Developer/XCTestDevices", "Xcode test-device cache", 0, {}, {"Xcode", "Simulator", "xcodebuild", "xctest", "XCTRunner"}, C::developerCaches},
        {"Library/Developer/Xcode/DocumentationCache", "Xcode documentation cache", 0, {}, {"Xcode", "xcodebuild"}, C::developerCaches},
        {"Library/Developer/Xcode/UserData/IB Support", "Xcode Interface Builder cache", d7, {}, {"Xcode", "Interface Builder"}, C::developerCaches},
        {"Library/Developer/Xcode/iOS Device Logs", "old Xcode device logs", d30, {}, {"Xcode", "AMPDevicesAgent"}, C::developerCaches},
        {"Library/Caches/org.llvm.clang", "compiler module cache", 0, {}, {"Xcode", "xcodebuild", "clang", "swiftc"}, C::developerCaches},
        {"Library/Caches/org.swift.swiftpm", "developer cache", 0, {}, {"swift", "swiftc", "sourcekit-lsp"}, C::developerCaches},
        {"Library/Caches/go-build", "developer cache", d7, {}, {"go", "gopls"}, C::developerCaches},
        {".npm/_logs", "developer logs", d30, {}, {"node", "npm", "npx"}, C::developerCaches},
        {"Library/Caches/node/corepack", "developer cache", d7, {}, {"node", "corepack", "npm", "pnpm", "yarn"}, C::developerCaches},
        {"Library/Caches/Yarn", "developer cache", d7, {}, {"node", "yarn"}, C::developerCaches},
        {".bun/install/cache", "developer cache", d7, {}, {"bun"}, C::developerCaches},
        {"Library/Caches/CocoaPods", "developer cache", d7, {}, {"pod"}, C::developerCaches},
        {"Library/Caches/gh", "developer cache", d7, {}, {"gh"}, C::developerCaches},
        {".cache/gh", "developer cache", d7, {}, {"gh"}, C::developerCaches},
        {".conda/pkgs/cache", "developer package metadata cache", d7, {}, {"conda", "python", "python3"}, C::developerCaches},
        {"Library/Caches/PyInstaller", "developer build cache", d7, {}, {"pyinstaller", "python", "python3"}, C::developerCaches},
        {".gradle/caches", "developer cache", d14, {}, {"java", "gradle", "gradlew"}, C::developerCaches},
        {"Library/Caches/Homebrew/downloads", "developer cache", d14, {}, {"brew", "curl"}, C::developerCaches},
        {".cargo/registry/cache", "developer dependency cache", d14, {}, {"cargo", "rustc", "rust-analyzer"}, C::developerCaches},
        {".rustup/downloads", "developer download cache", d14, {}, {"cargo", "rustc", "rustup", "rust-analyzer"}, C::developerCaches},
        {"Library/Caches/composer", "developer dependency cache", d14, {}, {"php", "composer"}, C::developerCaches},
        {".cache/composer", "developer dependency cache", d14, {}, {"php", "composer"}, C::developerCaches},
        {".android/cache", "Android developer cache", d7, {"com.google.android.studio"}, {"Android Studio", "studio", "adb", "emulator"}, C::developerCaches},
        {"Library/Caches/JetBrains", "IDE cache", d7, {"com.jetbrains"}, {"IntelliJ IDEA", "WebStorm", "PyCharm", "PhpStorm", "Rider", "CLion", "GoLand", "RubyMine", "DataGrip"}, C::applicationCaches},
        {"Library/Unity/cache", "Unity cache", d7, {"com.unity"}, {"Unity", "Unity Hub", "UnityPackageManager"}, C::applicationCaches},
        {"Library/Caches/ms-playwright", "automation browser cache", d7, {}, {"node", "playwright"}, C::browserCaches},
        {".cache/ms-playwright", "automation browser cache", d7, {}, {"node", "playwright"}, C::browserCaches},
        {"Library/Caches/puppeteer", "automation browser cache", d7, {}, {"node", "puppeteer"}, C::browserCaches},
        {"Library/Caches/com.openai.codex", "AI developer cache", d7, {}, {"Codex", "codex"}, C::developerCaches},
        {"Library/Application Support/Codex/Cache", "AI developer cache", d7, {}, {"Codex", "codex"}, C::developerCaches},
        {"Library/Application Support/Codex/Code Cache", "AI developer cache", d7, {}, {"Codex", "codex"}, C::developerCaches},
        {"Library/Application Support/Codex/GPUCache", "AI developer cache", d7, {}, {"Codex", "codex"}, C::developerCaches},
        {"Library/Application Support/Codex/Crashpad/completed", "AI crash-report cache", d7, {}, {"Codex", "codex"}, C::applicationCaches},
        {"Library/Application Support/Claude/Crashpad/completed", "AI crash-report cache", d7, {}, {"Claude"}, C::applicationCaches},
        {".cache/claude", "AI developer cache", d7, {}, {"Claude", "claude"}, C::developerCaches},
        {".cache/codex", "AI developer cache", d7, {}, {"Codex", "codex"}, C::developerCaches},
        {".cache/gemini", "AI developer cache", d7, {}, {"Gemini", "gemini"}, C::developerCaches},
        {".cache/uv", "Python package cache", d7, {}, {"uv", "python", "python3"}, C::applicationCaches},
        {".cache/poetry", "Python package cache", d7, {}, {"poetry", "python", "python3"}, C::applicationCaches},
        {"Library/Caches/pypoetry/artifacts", "Python package cache", d7, {}, {"poetry", "python", "python3"}, C::applicationCaches},
        {"Library/Caches/pypoetry/cache", "Python package cache", d7, {}, {"poetry", "python", "python3"}, C::applicationCaches},
        {".pyenv/cache", "Python download cache", d7, {}, {"pyenv", "python", "python3"}, C::applicationCaches},
        {".cache/ruff", "Python tooling cache", d7, {}, {"ruff"}, C::applicationCaches},
        {".cache/mypy", "Python tooling cache", d7, {}, {"mypy", "python", "python3"}, C::applicationCaches},
        {".jupyter/runtime", "Jupyter runtime cache", d7, {}, {"jupyter", "python", "python3"}, C::applicationCaches},
        {".rbenv/cache", "Ruby download cache", d7, {}, {"ruby", "rbenv"}, C::applicationCaches},
        {".bundle/cache", "Ruby package cache", d7, {}, {"ruby", "bundle"}, C::applicationCaches},
        {".cpan/build", "Perl build cache", d7, {}, {"perl", "cpan"}, C::applicationCaches},
        {".docker/buildx/cache", "Docker build cache", d7, {}, {"Docker", "com.docker.backend", "docker"}, C::applicationCaches},
        {".kube/cache", "Kubernetes cache", d7, {}, {"kubectl"}, C::applicationCaches},
        {".aws/cli/cache", "AWS CLI cache", d7, {}, {"aws"}, C::applicationCaches},
        {".config/gcloud/logs", "Google Cloud logs", d7, {}, {"gcloud"}, C::applicationCaches},
        {".azure/logs", "Azure CLI logs", d7, {}, {"az"}, C::applicationCaches},
        {".cache/typescript", "TypeScript cache", d7, {}, {"node", "tsc"}, C::applicationCaches},
        {".cache/electron", "Electron cache", d7, {}, {"node", "electron"}, C::applicationCaches},
        {".cache/node-gyp", "Node build cache", d7, {}, {"node", "node-gyp"}, C::applicationCaches},
        {".node-gyp", "Node build cache", d7, {}, {"node", "node-gyp"}, C::applicationCaches},
        {".turbo/cache", "frontend build cache", d7, {}, {"node", "turbo"}, C::applicationCaches},
        {".vite/cache", "frontend build cache", d7, {}, {"node", "vite"}, C::applicationCaches},
        {".cache/vite", "frontend build cache", d7, {}, {"node", "vite"}, C::applicationCaches},
        {".cache/webpack", "frontend build cache", d7, {}, {"node", "webpack"}, C::applicationCaches},
        {".parcel-cache", "frontend build cache", d7, {}, {"node", "parcel"}, C::applicationCaches},
        {".cache/eslint", "frontend tooling cache", d7, {}, {"node", "eslint"}, C::applicationCaches},
        {".cache/prettier", "frontend tooling cache", d7, {}, {"node", "prettier"}, C::applicationCaches},
        {".android/build-cache", "Android build cache", d7, {}, {"Android Studio", "gradle", "java"}, C::applicationCaches},
        {".cache/swift-package-manager", "Swift package cache", d7, {}, {"swift", "swiftc"}, C::packageManagerCaches},
        {".expo/expo-go", "Expo cache", d7, {}, {"node", "expo"}, C::applicationCaches},
        {".expo/android-apk-cache", "Expo cache", d7, {}, {"node", "expo"}, C::applicationCaches},
        {".expo/ios-simulator-app-cache", "Expo cache", d7, {}, {"node", "expo"}, C::developerCaches},
        {".expo/native-modules-cache", "Expo cache", d7, {}, {"node", "expo"}, C::applicationCaches},
        {".cache/bazel", "build-system cache", d7, {}, {"bazel"}, C::applicationCaches},
        {".cache/zig", "compiler cache", d7, {}, {"zig"}, C::developerCaches},
        {".cache/terraform", "infrastructure tooling cache", d7, {}, {"terraform"}, C::applicationCaches},
        {".cache/pre-commit", "developer hook cache", d7, {}, {"pre-commit", "python", "python3"}, C::developerCaches},
        {".cache/curl", "network tool cache", d7, {}, {"curl"}, C::applicationCaches},
        {".cache/wget", "network tool cache", d7, {}, {"wget"}, C::applicationCaches},
        {".oh-my-zsh/cache", "shell cache", d7, {}, {"zsh"}, C::applicationCaches},
        {".cache/prisma", "database tooling cache", d7, {}, {"node", "prisma"}, C::applicationCaches},
        {".cache/opencode", "AI developer cache", d7, {}, {"opencode"}, C::developerCaches},
        {"Library/Caches/com.apple.helpd", "system cache", d14, {}, {"helpd"}, C::applicationCaches},
        {"Library/iTunes/iPhone Software Updates", "cached device firmware", d7, {}, {"AMPDevicesAgent", "Apple Configurator", "MobileDeviceUpdater"}, C::applicationCaches, {{"ipsw"}}},
        {"Library/iTunes/iPad Software Updates", "cached device firmware", d7, {}, {"AMPDevicesAgent", "Apple Configurator", "MobileDeviceUpdater"}, C::applicationCaches, {{"ipsw"}}},
        {"Library/iTunes/iPod Software Updates", "cached device firmware", d7, {}, {"AMPDevicesAgent", "Apple Configurator", "MobileDeviceUpdater"}, C::applicationCaches, {{"ipsw"}}},
    };
    // clang-format on
    CatalogHome h;
    for (const Row& row : expected) h.folders({row.path});
    expectSameRows(h.roots(), expected);
}

TEST(CleanupCatalog, DiscoveredLocationsRegisterWithTheirStepsValues) {
    struct Case {
        const char* name;
        std::vector<std::string> folders;
        std::vector<std::string> files;
        std::vector<std::pair<std::string, std::string>> links;
        std::set<std::string> installed;
        std::vector<RunningApplication> running;
        std::vector<Row> expected;  // in any order: listings come in the file system's order
    };
    const std::string chrome = "Library/Application Support/Google/Chrome/";
    const std::string chromium = "Library/Application Support/Chromium/";
    const std::set<std::string> chromeOwners = {"com.google.Chrome"};
    const std::set<std::string> chromeProcesses = {"Google Chrome", "Google Chrome Helper"};
    const std::string wecom = "Library/Containers/com.tencent.WeWorkMac/Data/Documents/cefcache/";
    const std::set<std::string> wecomProcesses = {"WeCom", "WXWork", "WeComAgent", "企业微信"};
    const std::string library = "Movies/Trip.fcpbundle/";
    const std::set<std::string> nodeTools = {"node", "npm", "pnpm", "yarn", "bun"};
    const std::set<std::string> python = {"python", "python3", "pytest"};
    const std::string support = "Library/Application Support/";

    const Case cases[] = {
        {"Chromium-family profiles: browser level, then each entry with Preferences",
         {chrome + "ShaderCache", chrome + "Crashpad/completed", chrome + "Default/Cache",
          chrome + "Default/Service Worker/CacheStorage", chrome + "Profile 1/Preferences",
          chrome + "Profile 1/GPUCache", chrome + "System Profile/Cache", "elsewhere/profile/Cache",
          chromium + "Default/Cache", chromium + "Browser Profile/Cache",
          support + "Arc/User Data/Default/Cache", support + "Arc/ShaderCache"},
         {chrome + "Default/Preferences", "elsewhere/profile/Preferences", chromium + "Default/Preferences",
          chromium + "Browser Profile/Preferences", support + "Arc/User Data/Default/Preferences"},
         {{chrome + "Linked", "elsewhere/profile"}, {chrome + "Default/Code Cache", "elsewhere/code"}},
         {},
         {},
         {{chrome + "ShaderCache", "Chrome profile cache", 0, chromeOwners, chromeProcesses,
           C::browserCaches},
          {chrome + "Crashpad/completed", "Chrome profile cache", 0, chromeOwners, chromeProcesses,
           C::browserCaches},
          {chrome + "Default/Cache", "Chrome profile cache", 0, chromeOwners, chromeProcesses,
           C::browserCaches},
          {chrome + "Default/Service Worker/CacheStorage", "Chrome profile cache", 0, chromeOwners,
           chromeProcesses, C::browserCaches},
          {chrome + "Profile 1/GPUCache", "Chrome profile cache", 0, chromeOwners, chromeProcesses,
           C::browserCaches},
          {chromium + "Default/Cache",
           "Chromium profile cache",
           0,
           {"org.chromium.Chromium"},
           {"Chromium", "Chromium Helper"},
           C::applicationCaches},
          {chromium + "Browser Profile/Cache",
           "Chromium profile cache",
           0,
           {"org.chromium.Chromium"},
           {"Chromium", "Chromium Helper"},
           C::browserCaches},
          {support + "Arc/User Data/Default/Cache",
           "Arc profile cache",
           0,
           {"company.thebrowser.Browser"},
           {"Arc", "Arc Helper"},
           C::applicationCaches},
          {support + "Arc/ShaderCache",
           "Arc profile cache",
           0,
           {"company.thebrowser.Browser"},
           {"Arc", "Arc Helper"},
           C::applicationCaches}}},
        {"Firefox profile caches",
         {support + "Firefox/Profiles/a.default/cache2", support + "Firefox/Profiles/b.work/cache2",
          support + "Firefox/Profiles/c.empty"},
         {support + "Firefox/Profiles/times.json"},
         {},
         {},
         {},
         {{support + "Firefox/Profiles/a.default/cache2",
           "Firefox profile cache",
           0,
           {"org.mozilla.firefox"},
           {"firefox", "Firefox"},
           C::browserCaches},
          {support + "Firefox/Profiles/b.work/cache2",
           "Firefox profile cache",
           0,
           {"org.mozilla.firefox"},
           {"firefox", "Firefox"},
           C::browserCaches}}},
        {"VS Code web storage, Zed node versions, Notion and Lark web caches",
         {support + "Code/WebStorage/1/CacheStorage", support + "Zed/node/node-v22.1.0/cache",
          support + "Zed/node/corepack/cache",
          support + "Notion/Partitions/notion-1/Service Worker/CacheStorage",
          support + "LarkShell/aha/users/u1/profile_explorer/Service Worker/CacheStorage",
          support + "LarkInternational/aha/users/u2/profile_explorer/Service Worker/CacheStorage"},
         {},
         {},
         {},
         {},
         {{support + "Code/WebStorage/1/CacheStorage",
           "VS Code webview cache",
           0,
           {"com.microsoft.VSCode"},
           {"Visual Studio Code", "Code"},
           C::applicationCaches},
          {support + "Zed/node/node-v22.1.0/cache",
           "editor package cache",
           d7,
           {"dev.zed.Zed"},
           {"Zed", "node"},
           C::applicationCaches},
          {support + "Notion/Partitions/notion-1/Service Worker/CacheStorage",
           "application web cache",
           0,
           {"notion.id"},
           {"Notion"},
           C::applicationCaches},
          {support + "LarkShell/aha/users/u1/profile_explorer/Service Worker/CacheStorage",
           "workspace web cache",
           0,
           {},
           {"Lark", "Feishu"},
           C::applicationCaches},
          {support + "LarkInternational/aha/users/u2/profile_explorer/Service Worker/CacheStorage",
           "workspace web cache",
           0,
           {},
           {"Lark", "Feishu"},
           C::applicationCaches}}},
        {"WeCom web caches: Default (exactly) and wew_ entries",
         {wecom + "Default/Cache", wecom + "Default/Service Worker/CacheStorage", wecom + "wew_42/GPUCache",
          wecom + "default/Code Cache", wecom + "Other/Cache"},
         {},
         {},
         {},
         {},
         {{wecom + "Default/Cache",
           "WeCom web cache",
           0,
           {"com.tencent.WeWorkMac"},
           wecomProcesses,
           C::applicationCaches},
          {wecom + "Default/Service Worker/CacheStorage",
           "WeCom web cache",
           0,
           {"com.tencent.WeWorkMac"},
           wecomProcesses,
           C::applicationCaches},
          {wecom + "wew_42/GPUCache",
           "WeCom web cache",
           0,
           {"com.tencent.WeWorkMac"},
           wecomProcesses,
           C::applicationCaches}}},
        {"Library/Caches: icon services, installed, removed and Adobe applications; text-prefix pre-test",
         {"Library/Caches/com.apple.iconservices.store", "Library/Caches/com.apple.Notes",
          "Library/Caches/Google", "Library/Caches/org.sample", "Library/Caches/a..b.",
          "Library/Caches/com.example.Editor", "Library/Caches/com.example.Gone",
          "Library/Caches/com.adobe.Lightroom", "Library/Caches/com.box.desktop",
          "Library/Caches/com.box.desktop2"},
         {},
         {},
         {"com.example.Editor"},
         {},
         {{"Library/Caches/com.box.desktop",
           "cloud cache",
           0,
           {"com.box.desktop"},
           {"Box"},
           C::applicationCaches},
          {"Library/Caches/com.apple.iconservices.store",
           "icon services cache",
           0,
           {},
           {"iconservicesagent"},
           C::applicationCaches},
          {"Library/Caches/com.example.Editor",
           "application cache",
           0,
           {"com.example.Editor"},
           {},
           C::applicationCaches},
          {"Library/Caches/com.example.Gone",
           "verified leftover cache",
           d30,
           {"com.example.Gone"},
           {},
           C::applicationCaches},
          {"Library/Caches/com.adobe.Lightroom",
           "Adobe cache",
           0,
           {"com.adobe.Lightroom"},
           adobeProcesses,
           C::creativeCaches}}},
        {"Library/Containers: caches of installed and removed sandboxed applications",
         {"Library/Containers/com.example.Editor/Data/Library/Caches",
          "Library/Containers/com.example.Gone/Data/Library/Caches",
          "Library/Containers/com.example.Empty/Data", "Library/Containers/org.sample/Data/Library/Caches",
          "Library/Containers/com.apple.Notes/Data/Library/Caches"},
         {},
         {},
         {"com.example.Editor"},
         {},
         {{"Library/Containers/com.example.Editor/Data/Library/Caches",
           "application container cache",
           0,
           {"com.example.Editor"},
           {},
           C::applicationCaches},
          {"Library/Containers/com.example.Gone/Data/Library/Caches",
           "verified leftover container cache",
           d30,
           {"com.example.Gone"},
           {},
           C::applicationCaches}}},
        {"DaVinci Resolve and Final Cut Pro caches when they are installed",
         {"Movies/CacheClip", library + "Day 1/Render Files/High Quality Media/clip",
          library + "Day 1/Transcoded Media/Proxy Media",
          library + "Original Media/Render Files/High Quality Media",
          library + ".hidden/Render Files/High Quality Media",
          library + "a/b/c/d/Render Files/High Quality Media",
          library + "a/b/c/d/e/Render Files/High Quality Media",
          "Movies/Trip.fcpbundleX/Day/Render Files/High Quality Media"},
         {},
         {},
         {"com.blackmagic-design.DaVinciResolve", "com.apple.FinalCut"},
         {},
         {{"Movies/CacheClip",
           "DaVinci Resolve generated cache",
           0,
           {"com.blackmagic-design.DaVinciResolve"},
           {"Resolve", "DaVinci Resolve"},
           C::creativeCaches},
          {library + "Day 1/Render Files/High Quality Media",
           "Final Cut Pro generated cache",
           0,
           {"com.apple.FinalCut"},
           {"Final Cut Pro"},
           C::creativeCaches},
          {library + "Day 1/Transcoded Media/Proxy Media",
           "Final Cut Pro generated cache",
           0,
           {"com.apple.FinalCut"},
           {"Final Cut Pro"},
           C::creativeCaches},
          {library + "a/b/c/d/Render Files/High Quality Media",
           "Final Cut Pro generated cache",
           0,
           {"com.apple.FinalCut"},
           {"Final Cut Pro"},
           C::creativeCaches}}},
        {"DaVinci Resolve and Final Cut Pro caches are left alone when they are not installed",
         {"Movies/CacheClip", library + "Day 1/Transcoded Media/Proxy Media"},
         {},
         {},
         {},
         {},
         {}},
        {"Application Support: regenerable caches, owned by a running application of the folder's name",
         {support + "slack/Code Cache", support + "slack/Crashpad/completed", support + "Foo/GPUCache",
          support + "Bar/DawnCache", "elsewhere/Linked/Code Cache"},
         {support + "notes.txt"},
         {{support + "Linked", "elsewhere/Linked"}},
         {},
         {{"com.tinyspeck.slackmacgap", "Slack", 101},
          {std::nullopt, "bar", 102},
          {"com.example.Other", "Other", 103}},
         {{support + "slack/Code Cache",
           "verified application cache",
           0,
           {"com.tinyspeck.slackmacgap"},
           {"slack", "Slack"},
           C::applicationCaches},
          {support + "slack/Crashpad/completed",
           "verified application cache",
           0,
           {"com.tinyspeck.slackmacgap"},
           {"slack", "Slack"},
           C::applicationCaches},
          {support + "Foo/GPUCache", "verified application cache", d7, {}, {"Foo"}, C::applicationCaches},
          {support + "Bar/DawnCache",
           "verified application cache",
           0,
           {},
           {"Bar", "bar"},
           C::applicationCaches}}},
        {"Fixed locations win over the Application Support caches found later",
         {support + "Claude/GPUCache", support + "Claude/Crashpad/completed", support + "Claude/DawnCache"},
         {},
         {},
         {},
         {},
         {{support + "Claude/GPUCache",
           "application cache",
           0,
           {"com.anthropic.claudefordesktop"},
           {"Claude"},
           C::applicationCaches},
          {support + "Claude/Crashpad/completed",
           "AI crash-report cache",
           d7,
           {},
           {"Claude"},
           C::applicationCaches},
          {support + "Claude/DawnCache",
           "verified application cache",
           d7,
           {},
           {"Claude"},
           C::applicationCaches}}},
        {"Project build caches: node_modules/.cache, .next/cache and __pycache__ within six levels",
         {"Developer/app/node_modules/.cache", "Developer/app/node_modules/pkg/node_modules/.cache",
          "Developer/tool/__pycache__", "Projects/site/.next/cache", "Projects/.next/cache",
          "Projects/py/__pycache__", "Projects/repo/.git/hooks/__pycache__", "Projects/a/b/c/d/e/__pycache__",
          "Projects/a/b/c/d/e/f/__pycache__", "elsewhere/proj/__pycache__", "src/x/node_modules"},
         {},
         {{"Projects/linked", "elsewhere/proj"}},
         {},
         {},
         {{"Developer/app/node_modules/.cache", "project build cache", d7, {}, nodeTools, C::developerCaches},
          {"Developer/tool/__pycache__", "Python bytecode cache", d7, {}, python, C::developerCaches},
          {"Projects/site/.next/cache",
           "project build cache",
           d7,
           {},
           {"node", "next-server"},
           C::developerCaches},
          {"Projects/.next/cache",
           "project build cache",
           d7,
           {},
           {"node", "next-server"},
           C::developerCaches},
          {"Projects/py/__pycache__", "Python bytecode cache", d7, {}, python, C::applicationCaches},
          {"Projects/a/b/c/d/e/__pycache__", "Python bytecode cache", d7, {}, python, C::applicationCaches}}},
        {"Apple Configurator firmware: firmware images only",
         {"Library/Group Containers/K36BKF7T3D.group.com.apple.configurator",
          "Library/Group Containers/group.com.example.shared"},
         {},
         {},
         {},
         {},
         {{"Library/Group Containers/K36BKF7T3D.group.com.apple.configurator",
           "cached device firmware",
           d7,
           {},
           {"Apple Configurator", "AMPDevicesAgent"},
           C::applicationCaches,
           std::set<std::string>{"ipsw"}}}},
        {"Temporary folder: entries of installed and removed applications",
         {"$TMP/com.example.Editor", "$TMP/com.example.Gone", "$TMP/scratch", "$TMP/org.sample",
          "$TMP/com.apple.Safari"},
         {"$TMP/org.example.file"},
         {},
         {"com.example.Editor"},
         {},
         {{"$TMP/com.example.Editor", "temporary files", d7, {"com.example.Editor"}, {}, C::temporaryAndLogs},
          {"$TMP/com.example.Gone",
           "verified leftover temporary files",
           d30,
           {"com.example.Gone"},
           {},
           C::temporaryAndLogs}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogHome h;
        h.populate(c.folders, c.files, c.links);
        h.workspace->setInstalledApplications(c.installed);
        h.workspace->setRunningApplications(c.running);
        EXPECT_THAT(h.roots(), ::testing::UnorderedElementsAreArray(c.expected));
    }
}

TEST(CleanupCatalog, TheTrashIsTheFreedesktopTrashWhereverItLies) {
    CatalogHome h;
    h.environment["XDG_DATA_HOME"] = (h.dir / "data").string();
    h.folders({(h.dir / "data/Trash/files/old").string(), (h.dir / "data/Trash/info").string(), ".Trash"});
    expectSameRows(h.roots(), {{(h.dir / "data/Trash").string(), "Trash", 0, {}, {}, C::trash}});
}

TEST(CleanupCatalog, TheTemporaryFolderIsListedOnlyWhenItIsTheUsersAlone) {
    struct Case {
        const char* name;
        std::function<bool(CatalogHome&)> prepare;  // false: the case cannot be set up here
    };
    const Case cases[] = {
        {"readable by others", [](CatalogHome& h) { return ::chmod(h.temporary.c_str(), 0755) == 0; }},
        {"TMPDIR not set", [](CatalogHome& h) { return h.environment.erase("TMPDIR") == 1; }},
        {"TMPDIR names a symbolic link",
         [](CatalogHome& h) {
             fs::create_symlink(h.temporary, h.dir / "tmp-link");
             h.environment["TMPDIR"] = (h.dir / "tmp-link").string();
             return true;
         }},
        // Only root can give the folder away.
        {"owned by another user",
         [](CatalogHome& h) { return ::geteuid() == 0 && ::chown(h.temporary.c_str(), 65534, 65534) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogHome h;
        h.folders({"$TMP/com.example.Gone"});
        ASSERT_EQ(h.roots().size(), 1u);
        if (!c.prepare(h)) continue;
        EXPECT_EQ(h.roots(), std::vector<Row>{});
    }
}

TEST(CleanupCatalog, ApplicationSupportLooksAtItsFirst400EntriesOnly) {
    CatalogHome h;
    for (int i = 0; i < 405; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "App%03d", i);
        h.folders({std::string("Library/Application Support/") + name + "/Code Cache"});
    }
    std::vector<std::string> expected;
    for (const auto& entry : fs::directory_iterator(h.home / "Library/Application Support"))
        if (expected.size() < 400) expected.push_back(h.describe(entry.path() / "Code Cache"));

    std::vector<std::string> registered;
    for (const Row& row : h.roots()) registered.push_back(row.path);
    EXPECT_EQ(registered, expected);
}

TEST(CleanupCatalog, ProjectFoldersStopAfter200RegistrationAttempts) {
    struct Case {
        const char* name;
        const char* leaf;  // made in 205 projects below Developer
        std::size_t registeredBelowDeveloper;
    };
    const Case cases[] = {
        // The count is tested after each bytecode cache: the walk of Developer stops at 200.
        {"bytecode caches", "__pycache__", 200},
        // node_modules attempts count but end no walk; the next project folder is not entered.
        {"node_modules caches", "node_modules/.cache", 205},
        // Refused attempts count too.
        {"node_modules without a cache", "node_modules", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogHome h;
        for (int i = 0; i < 205; ++i) h.folders({"Developer/p" + std::to_string(i) + "/" + c.leaf});
        h.folders({"Projects/late/__pycache__"});
        const auto roots = h.roots();
        EXPECT_EQ(roots.size(), c.registeredBelowDeveloper);
        for (const Row& row : roots) EXPECT_TRUE(row.path.starts_with("Developer/")) << row.path;
    }
}
