#include "cleanup/CleanupCatalog.h"

namespace velmo::cleanup {

namespace {

using Location = CleanupCatalog::Location;
using ChromiumBrowser = CleanupCatalog::ChromiumBrowser;
constexpr double kNoAge = CleanupCatalog::kNoAge;
constexpr double kOneHour = CleanupCatalog::kOneHour;
constexpr double kSevenDays = CleanupCatalog::kSevenDays;
constexpr double kFourteenDays = CleanupCatalog::kFourteenDays;
constexpr double kThirtyDays = CleanupCatalog::kThirtyDays;

// clang-format off
// Logs, diagnostics and identity caches (the Trash comes first, from the system's places).
const Location kStep1[] = {
    {{"Library/Logs"}, "old logs", kThirtyDays, {}, {}},
    {{"Library/DiagnosticReports"}, "diagnostic reports", kSevenDays, {}, {}},
    {{"Library/IdentityCaches"}, "identity cache", kNoAge, {}, {}},
};

// System and Apple application caches, Apple containers.
const Location kStep2[] = {
    {{"Library/Suggestions"}, "suggestion cache", kNoAge, {}, {"suggestd", "Siri"}},
    {{"Library/Messages/Caches/Previews/Attachments"},
     "Messages preview cache", kNoAge, {"com.apple.MobileSMS"}, {"Messages", "imagent"}},
    {{"Library/Messages/Caches/Previews/StickerCache"},
     "Messages sticker cache", kNoAge, {"com.apple.MobileSMS"}, {"Messages", "imagent"}},
    {{"Library/Caches/com.apple.QuickLook.thumbnailcache"},
     "Quick Look thumbnails", kNoAge, {}, {"quicklookd", "QuickLookUIService"}},
    {{"Library/Caches/Quick Look"}, "Quick Look cache", kNoAge, {}, {"quicklookd", "QuickLookUIService"}},
    {{"Library/Caches/GeoServices"}, "map tile cache", kSevenDays, {}, {"geod", "Maps"}},
    {{"Library/Caches/com.apple.WebKit.Networking"},
     "WebKit network cache", kSevenDays, {}, {"com.apple.WebKit.Networking"}},
    {{"Library/Caches/com.apple.photoanalysisd"},
     "photo analysis cache", kFourteenDays, {}, {"photoanalysisd"}},
    {{"Library/Caches/com.apple.akd"}, "Apple account cache", kFourteenDays, {}, {"akd"}},
    {{"Library/Caches/com.apple.AppleMediaServices"},
     "Apple media-services cache", kSevenDays, {}, {"amsaccountsd", "appstoreagent"}},
    {{"Library/Caches/com.apple.duetexpertd"},
     "usage intelligence cache", kFourteenDays, {}, {"duetexpertd"}},
    {{"Library/Caches/com.apple.parsecd"}, "system suggestion cache", kFourteenDays, {}, {"parsecd"}},
    {{"Library/Caches/com.apple.python"}, "Apple Python cache", kFourteenDays, {}, {"python", "python3"}},
    {{"Library/Caches/com.apple.mail"}, "Mail cache", kSevenDays, {"com.apple.mail"}, {"Mail"}},
    {{"Library/Caches/com.apple.iWork.Pages"},
     "iWork cache", kSevenDays, {"com.apple.iWork.Pages"}, {"Pages"}},
    {{"Library/Caches/com.apple.iWork.Numbers"},
     "iWork cache", kSevenDays, {"com.apple.iWork.Numbers"}, {"Numbers"}},
    {{"Library/Caches/com.apple.iWork.Keynote"},
     "iWork cache", kSevenDays, {"com.apple.iWork.Keynote"}, {"Keynote"}},
    {{"Library/Caches/com.apple.Music"}, "Music cache", kSevenDays, {"com.apple.Music"}, {"Music"}},
    {{"Library/Caches/com.apple.podcasts"},
     "Podcasts cache", kSevenDays, {"com.apple.podcasts"}, {"Podcasts"}},
    {{"Library/Caches/com.apple.TV"}, "TV cache", kSevenDays, {"com.apple.TV"}, {"TV"}},
    {{"Library/Caches/com.apple.rosetta.update"},
     "Rosetta update cache", kSevenDays, {}, {"softwareupdated", "oahd"}},
    {{"Library/Caches/com.apple.amp.mediasevicesd"},
     "Apple media-service cache", kSevenDays, {}, {"mediasevicesd"}},
    {{"Library/Containers/com.apple.wallpaper.agent/Data/Library/Caches"},
     "wallpaper service cache", kSevenDays, {}, {"WallpaperAgent"}},
    {{"Library/Containers/com.apple.mediaanalysisd/Data/Library/Caches"},
     "media analysis cache", kSevenDays, {}, {"mediaanalysisd"}},
    {{"Library/Containers/com.apple.mediaanalysisd/Data/tmp"},
     "media analysis temporary files", kSevenDays, {}, {"mediaanalysisd"}},
    {{"Library/Containers/com.apple.configurator.xpc.InternetService/Data/tmp"},
     "Configurator temporary files", kSevenDays, {}, {"Apple Configurator", "AMPDevicesAgent"}},
    {{"Library/Containers/com.apple.wallpaper.extension.aerials/Data/tmp"},
     "wallpaper temporary files", kSevenDays, {}, {"WallpaperAgent"}},
    {{"Library/Containers/com.apple.geod/Data/tmp"},
     "map service temporary files", kSevenDays, {}, {"geod", "Maps"}},
    {{"Library/Containers/com.apple.AppleMediaServicesUI.UtilityExtension/Data/tmp"},
     "Apple media-services temporary files", kSevenDays, {}, {"amsaccountsd", "appstoreagent"}},
    {{"Library/Containers/com.apple.AppStore/Data/Library/Caches"},
     "App Store cache", kSevenDays, {"com.apple.AppStore"}, {"App Store", "appstoreagent"}},
    {{"Library/Containers/com.apple.stocks/Data/Library/Caches"},
     "Stocks cache", kSevenDays, {"com.apple.stocks"}, {"Stocks"}},
    {{"Library/Containers/com.apple.NeptuneOneExtension/Data/Library/Caches"},
     "Apple Intelligence extension cache", kSevenDays, {}, {"NeptuneOneExtension"}},
    {{"Library/Containers/com.apple.AvatarUI.AvatarPickerMemojiPicker/Data/Library/Caches"},
     "Memoji picker cache", kSevenDays, {}, {}},
    {{"Library/Containers/com.apple.AMPArtworkAgent/Data/Library/Caches"},
     "media artwork cache", kSevenDays, {}, {"AMPArtworkAgent"}},
    {{"Library/Containers/com.apple.CoreDevice.CoreDeviceService/Data/Library/Caches"},
     "device service cache", kSevenDays, {}, {"CoreDeviceService"}},
    {{"Library/Containers/com.apple.podcasts/Data/tmp/StreamedMedia"},
     "podcast streamed-media cache", kNoAge, {"com.apple.podcasts"}, {"Podcasts"}},
    {{"Library/Group Containers/group.com.apple.coreservices.useractivityd/shared-pasteboard"},
     "Handoff clipboard cache", kOneHour, {}, {}},
};

// Browser caches in Library/Caches.
const Location kStep3[] = {
    {{"Library/Caches/com.apple.Safari"}, "browser cache", kNoAge, {"com.apple.Safari"}, {"Safari"}},
    {{"Library/Caches/Google/Chrome"}, "browser cache", kNoAge, {"com.google.Chrome"}, {"Google Chrome"}},
    {{"Library/Caches/Microsoft Edge"},
     "browser cache", kNoAge, {"com.microsoft.edgemac"}, {"Microsoft Edge"}},
    {{"Library/Caches/BraveSoftware/Brave-Browser"},
     "browser cache", kNoAge, {"com.brave.Browser"}, {"Brave Browser"}},
    {{"Library/Caches/Firefox"}, "browser cache", kNoAge, {"org.mozilla.firefox"}, {"firefox"}},
    {{"Library/Caches/company.thebrowser.Browser"},
     "browser cache", kNoAge, {"company.thebrowser.Browser"}, {"Arc"}},
    {{"Library/Caches/com.vivaldi.Vivaldi"}, "browser cache", kNoAge, {"com.vivaldi.Vivaldi"}, {"Vivaldi"}},
    {{"Library/Caches/com.operasoftware.Opera"},
     "browser cache", kNoAge, {"com.operasoftware.Opera"}, {"Opera"}},
    {{"Library/Caches/org.chromium.Chromium"},
     "browser cache", kNoAge, {"org.chromium.Chromium"}, {"Chromium"}},
    {{"Library/Caches/company.thebrowser.dia"}, "browser cache", kNoAge, {"company.thebrowser.dia"}, {"Dia"}},
    {{"Library/Caches/net.imput.helium"}, "browser cache", kNoAge, {"net.imput.helium"}, {"Helium"}},
    {{"Library/Caches/Yandex/YandexBrowser"},
     "browser cache", kNoAge, {"ru.yandex.desktop.yandex-browser"}, {"Yandex"}},
    {{"Library/Caches/Comet"}, "browser cache", kNoAge, {}, {"Comet"}},
    {{"Library/Caches/com.kagi.kagimacOS"}, "browser cache", kNoAge, {"com.kagi.kagimacOS"}, {"Orion"}},
    {{"Library/Caches/zen"}, "browser cache", kNoAge, {}, {"Zen"}},
    {{"Library/Caches/com.tencent.QQBrowser3"},
     "browser cache", kNoAge, {"com.tencent.QQBrowser3"}, {"QQBrowser"}},
};

// Puppeteer and the Google updater.
const Location kStep6[] = {
    {{".cache/puppeteer"}, "Puppeteer browser cache", kSevenDays, {}, {"node", "puppeteer"}},
    {{"Library/Application Support/Google/GoogleUpdater/crx_cache"},
     "Google updater cache", kSevenDays, {}, {"GoogleUpdater", "GoogleUpdaterAgent"}},
};

// Opera.
const Location kStep7[] = {
    {{"Library/Application Support/com.operasoftware.Opera/Application Cache",
      "Library/Application Support/com.operasoftware.Opera/Cache",
      "Library/Application Support/com.operasoftware.Opera/Code Cache",
      "Library/Application Support/com.operasoftware.Opera/GPUCache",
      "Library/Application Support/com.operasoftware.Opera/Service Worker/CacheStorage"},
     "Opera profile cache", kNoAge, {"com.operasoftware.Opera"}, {"Opera", "Opera Helper"}},
};

// Caches of Electron-style applications.
const Location kStep10[] = {
    {{"Library/Application Support/Slack/Cache",
      "Library/Application Support/Slack/Code Cache",
      "Library/Application Support/Slack/GPUCache"},
     "application cache", kNoAge, {"com.tinyspeck.slackmacgap"}, {"Slack"}},
    {{"Library/Application Support/discord/Cache",
      "Library/Application Support/discord/Code Cache",
      "Library/Application Support/discord/GPUCache"},
     "application cache", kNoAge, {"com.hnc.Discord"}, {"Discord"}},
    {{"Library/Application Support/Figma/Cache",
      "Library/Application Support/Figma/Code Cache"},
     "application cache", kNoAge, {"com.figma.Desktop"}, {"Figma"}},
    {{"Library/Application Support/Cursor/Cache",
      "Library/Application Support/Cursor/Code Cache",
      "Library/Application Support/Cursor/GPUCache"},
     "application cache", kNoAge, {"com.todesktop.230313mzl4w4u92"}, {"Cursor"}},
    {{"Library/Application Support/Code/Cache",
      "Library/Application Support/Code/Code Cache",
      "Library/Application Support/Code/GPUCache",
      "Library/Application Support/Code/CachedData",
      "Library/Application Support/Code/CachedExtensionVSIXs",
      "Library/Application Support/Code/logs"},
     "application cache", kNoAge, {"com.microsoft.VSCode"}, {"Visual Studio Code", "Code"}},
    {{"Library/Application Support/Notion/Cache",
      "Library/Application Support/Notion/Code Cache",
      "Library/Application Support/Notion/GPUCache"},
     "application cache", kNoAge, {"notion.id"}, {"Notion"}},
    {{"Library/Application Support/Microsoft/Teams/Cache",
      "Library/Application Support/Microsoft/Teams/Application Cache",
      "Library/Application Support/Microsoft/Teams/Code Cache",
      "Library/Application Support/Microsoft/Teams/GPUCache",
      "Library/Application Support/Microsoft/Teams/logs",
      "Library/Application Support/Microsoft/Teams/tmp"},
     "application cache", kNoAge, {"com.microsoft.teams2", "com.microsoft.teams"},
     {"Microsoft Teams", "Teams"}},
    {{"Library/Application Support/Claude/Cache",
      "Library/Application Support/Claude/Code Cache",
      "Library/Application Support/Claude/GPUCache"},
     "application cache", kNoAge, {"com.anthropic.claudefordesktop"}, {"Claude"}},
    {{"Library/Application Support/CodeBuddyExtension/Cache",
      "Library/Application Support/CodeBuddyExtension/logs",
      "Library/Application Support/CodeBuddy CN/Cache",
      "Library/Application Support/CodeBuddy CN/CachedData",
      "Library/Application Support/CodeBuddy CN/CachedExtensionVSIXs",
      "Library/Application Support/CodeBuddy CN/Code Cache",
      "Library/Application Support/CodeBuddy CN/GPUCache",
      "Library/Application Support/CodeBuddy CN/logs"},
     "application cache", kNoAge, {}, {"CodeBuddy"}},
};

// Games, editors and media applications.
const Location kStep12[] = {
    {{"Library/Application Support/Steam/htmlcache"},
     "Steam web cache", kNoAge, {"com.valvesoftware.steam"}, {"Steam", "steam_osx", "steamwebhelper"}},
    {{"Library/Application Support/Steam/appcache"},
     "Steam application cache", kNoAge, {"com.valvesoftware.steam"},
     {"Steam", "steam_osx", "steamwebhelper"}},
    {{"Library/Application Support/Steam/depotcache"},
     "Steam depot cache", kNoAge, {"com.valvesoftware.steam"}, {"Steam", "steam_osx", "steamwebhelper"}},
    {{"Library/Application Support/Steam/steamapps/shadercache"},
     "Steam shader cache", kNoAge, {"com.valvesoftware.steam"}, {"Steam", "steam_osx", "steamwebhelper"}},
    {{"Library/Application Support/Steam/logs"},
     "Steam logs", kNoAge, {"com.valvesoftware.steam"}, {"Steam", "steam_osx", "steamwebhelper"}},
    {{"Library/Application Support/Battle.net/Cache"},
     "Battle.net cache", kNoAge, {"com.blizzard.battle.net"}, {"Battle.net", "Agent"}},
    {{"Library/Application Support/minecraft/logs"},
     "Minecraft logs", kNoAge, {"com.mojang.minecraftlauncher"}, {"Minecraft", "java"}},
    {{"Library/Application Support/minecraft/crash-reports"},
     "Minecraft crash reports", kNoAge, {"com.mojang.minecraftlauncher"}, {"Minecraft", "java"}},
    {{"Library/Application Support/minecraft/webcache",
      "Library/Application Support/minecraft/webcache2"},
     "Minecraft web cache", kNoAge, {"com.mojang.minecraftlauncher"}, {"Minecraft", "java"}},
    {{"Library/Application Support/spacedrive/thumbnails"},
     "thumbnail cache", kNoAge, {"com.spacedrive.desktop"}, {"Spacedrive"}},
    {{"Library/Application Support/Zed/node/cache"},
     "editor package cache", kNoAge, {"dev.zed.Zed"}, {"Zed"}},
    {{"Library/Caches/Zed"}, "editor cache", kNoAge, {"dev.zed.Zed"}, {"Zed"}},
    {{"Library/Application Support/com.bohemiancoding.sketch3/cache"},
     "design cache", kNoAge, {"com.bohemiancoding.sketch3"}, {"Sketch"}},
    {{"Library/Application Support/Quark/Cache/videoCache"},
     "video cache", kNoAge, {"com.quark.desktop"}, {"Quark"}},
    {{"Library/Application Support/stremio/stremio-server/stremio-cache"},
     "streaming cache", kNoAge, {"com.stremio.desktop"}, {"Stremio"}},
};

// Communication and AI applications.
const Location kStep14[] = {
    {{"Library/Application Support/legcord/Cache"},
     "communication cache", kNoAge, {"com.hnc.Discord"}, {"Legcord"}},
    {{"Library/Caches/us.zoom.xos"}, "communication cache", kNoAge, {"us.zoom.xos"}, {"zoom.us"}},
    {{"Library/Caches/com.tencent.xinWeChat"},
     "communication cache", kNoAge, {"com.tencent.xinWeChat"}, {"WeChat"}},
    {{"Library/Caches/ru.keepcoder.Telegram"},
     "communication cache", kNoAge, {"ru.keepcoder.Telegram"}, {"Telegram"}},
    {{"Library/Caches/net.whatsapp.WhatsApp"},
     "communication cache", kNoAge, {"net.whatsapp.WhatsApp"}, {"WhatsApp"}},
    {{"Library/Caches/com.skype.skype"}, "communication cache", kNoAge, {"com.skype.skype"}, {"Skype"}},
    {{"Library/Caches/com.tencent.meeting"},
     "communication cache", kNoAge, {"com.tencent.meeting"}, {"Tencent Meeting"}},
    {{"Library/Caches/com.tencent.WeWorkMac"},
     "communication cache", kNoAge, {"com.tencent.WeWorkMac"}, {"WeCom"}},
    {{"Library/Caches/com.tencent.qq"}, "communication cache", kNoAge, {"com.tencent.qq"}, {"QQ"}},
    {{"Library/Caches/com.openai.chat"}, "AI tool cache", kNoAge, {"com.openai.chat"}, {"ChatGPT"}},
    {{"Library/Caches/com.anthropic.claudefordesktop"},
     "AI tool cache", kNoAge, {"com.anthropic.claudefordesktop"}, {"Claude"}},
    {{"Library/Caches/com.lmstudio.lmstudio"},
     "AI tool cache", kNoAge, {"com.lmstudio.lmstudio"}, {"LM Studio"}},
};

// WeChat and WeCom logs, the WeChat mini-program cache.
const Location kStep15[] = {
    {{"Library/Containers/com.tencent.xinWeChat/Data/Documents/app_data/log"},
     "WeChat logs", kSevenDays, {"com.tencent.xinWeChat"}, {"WeChat", "WeChatAppEx"}},
    {{"Library/Containers/com.tencent.xinWeChat/Data/.wxapplet/WMPF"},
     "WeChat mini-program cache", kSevenDays, {"com.tencent.xinWeChat"}, {"WeChat", "WeChatAppEx"}},
    {{"Library/Containers/com.tencent.WeWorkMac/Data/Library/Application Support/WXWork/Log"},
     "WeCom logs", kSevenDays, {"com.tencent.WeWorkMac"}, {"WeCom", "WXWork", "WeComAgent", "企业微信"}},
};

// DingTalk.
const Location kStep17[] = {
    {{"Library/Caches/dd.work.exclusive4aliding"},
     "DingTalk cache", kSevenDays, {}, {"DingTalk", "iDingTalk"}},
    {{"Library/Caches/com.alibaba.AliLang.osx"},
     "DingTalk component cache", kSevenDays, {}, {"DingTalk", "iDingTalk"}},
    {{"Library/Application Support/iDingTalk/log",
      "Library/Application Support/iDingTalk/holmeslogs"},
     "DingTalk logs", kThirtyDays, {}, {"DingTalk", "iDingTalk"}},
};

// Cloud storage clients and Office.
const Location kStep18[] = {
    {{"Library/Caches/com.getdropbox.dropbox"},
     "cloud cache", kNoAge, {"com.getdropbox.dropbox"}, {"Dropbox"}},
    {{"Library/Caches/com.google.GoogleDrive"},
     "cloud cache", kNoAge, {"com.google.GoogleDrive"}, {"Google Drive"}},
    {{"Library/Caches/com.microsoft.OneDrive"},
     "cloud cache", kNoAge, {"com.microsoft.OneDrive"}, {"OneDrive"}},
    {{"Library/Caches/com.box.desktop"}, "cloud cache", kNoAge, {"com.box.desktop"}, {"Box"}},
    {{"Library/Caches/com.microsoft.Word"},
     "Office cache", kNoAge, {"com.microsoft.Word"}, {"Microsoft Word"}},
    {{"Library/Caches/com.microsoft.Excel"},
     "Office cache", kNoAge, {"com.microsoft.Excel"}, {"Microsoft Excel"}},
    {{"Library/Caches/com.microsoft.Powerpoint"},
     "Office cache", kNoAge, {"com.microsoft.Powerpoint"}, {"Microsoft PowerPoint"}},
    {{"Library/Caches/com.microsoft.Outlook"},
     "Office cache", kNoAge, {"com.microsoft.Outlook"}, {"Microsoft Outlook"}},
    {{"Library/Containers/com.microsoft.Word/Data/Library/Caches"},
     "Office container cache", kNoAge, {"com.microsoft.Word"}, {"Microsoft Word"}},
    {{"Library/Containers/com.microsoft.Word/Data/tmp"},
     "Office temporary files", kNoAge, {"com.microsoft.Word"}, {"Microsoft Word"}},
    {{"Library/Containers/com.microsoft.Excel/Data/Library/Caches"},
     "Office container cache", kNoAge, {"com.microsoft.Excel"}, {"Microsoft Excel"}},
    {{"Library/Containers/com.microsoft.Excel/Data/tmp"},
     "Office temporary files", kNoAge, {"com.microsoft.Excel"}, {"Microsoft Excel"}},
};

// Virtualization.
const Location kStep19[] = {
    {{"Library/Caches/com.vmware.fusion"},
     "virtualization cache", kSevenDays, {"com.vmware.fusion"}, {"VMware Fusion", "vmware-vmx"}},
    {{"Library/Caches/com.utmapp.UTM",
      "Library/Containers/com.utmapp.UTM/Data/Library/Caches"},
     "virtualization cache", kSevenDays, {"com.utmapp.UTM"},
     {"UTM", "qemu-system-aarch64", "qemu-system-x86_64"}},
    {{"Library/Containers/com.utmapp.UTM/Data/tmp"},
     "virtualization temporary files", kSevenDays, {"com.utmapp.UTM"},
     {"UTM", "qemu-system-aarch64", "qemu-system-x86_64"}},
    {{"Library/Caches/lima/download/by-url-sha256"},
     "virtualization download cache", kSevenDays, {}, {"lima", "limactl"}},
    {{".vagrant.d/tmp"}, "virtualization temporary files", kSevenDays, {}, {"vagrant", "ruby"}},
};

// CapCut, ChatGPT's container, Xcode and developer tools.
const Location kStep20[] = {
    {{"Library/Caches/com.lemon.lvoverseas",
      "Library/Caches/com.lemon.lvpro"},
     "CapCut cache", kNoAge, {"com.lemon"}, {"CapCut"}},
    {{"Library/Containers/com.openai.chat/Data/Library/Caches"},
     "AI tool cache", kNoAge, {"com.openai.chat"}, {"ChatGPT"}},
    {{"Library/Developer/Xcode/DerivedData"},
     "developer cache", kNoAge, {"com.apple.dt.Xcode", "com.apple.dt.Instruments"},
     {"Xcode", "xcodebuild", "swift", "swiftc", "sourcekit-lsp"}},
    {{"Library/Developer/Xcode/Products"},
     "developer build cache", kNoAge, {"com.apple.dt.Xcode"},
     {"Xcode", "xcodebuild", "swift", "swiftc", "sourcekit-lsp"}},
    {{"Library/Developer/CoreSimulator/Caches"},
     "simulator cache", kNoAge, {},
     {"Xcode", "Simulator", "CoreSimulatorService", "xcodebuild", "xctest", "XCTRunner"}},
    {{"Library/Developer/XCTestDevices"},
     "Xcode test-device cache", kNoAge, {}, {"Xcode", "Simulator", "xcodebuild", "xctest", "XCTRunner"}},
    {{"Library/Developer/Xcode/DocumentationCache"},
     "Xcode documentation cache", kNoAge, {}, {"Xcode", "xcodebuild"}},
    {{"Library/Developer/Xcode/UserData/IB Support"},
     "Xcode Interface Builder cache", kSevenDays, {}, {"Xcode", "Interface Builder"}},
    {{"Library/Developer/Xcode/iOS Device Logs"},
     "old Xcode device logs", kThirtyDays, {}, {"Xcode", "AMPDevicesAgent"}},
    {{"Library/Caches/org.llvm.clang"},
     "compiler module cache", kNoAge, {}, {"Xcode", "xcodebuild", "clang", "swiftc"}},
    {{"Library/Caches/org.swift.swiftpm"},
     "developer cache", kNoAge, {}, {"swift", "swiftc", "sourcekit-lsp"}},
    {{"Library/Caches/go-build"}, "developer cache", kSevenDays, {}, {"go", "gopls"}},
    {{".npm/_logs"}, "developer logs", kThirtyDays, {}, {"node", "npm", "npx"}},
    {{"Library/Caches/node/corepack"},
     "developer cache", kSevenDays, {}, {"node", "corepack", "npm", "pnpm", "yarn"}},
    {{"Library/Caches/Yarn"}, "developer cache", kSevenDays, {}, {"node", "yarn"}},
    {{".bun/install/cache"}, "developer cache", kSevenDays, {}, {"bun"}},
    {{"Library/Caches/CocoaPods"}, "developer cache", kSevenDays, {}, {"pod"}},
    {{"Library/Caches/gh", ".cache/gh"}, "developer cache", kSevenDays, {}, {"gh"}},
    {{".conda/pkgs/cache"},
     "developer package metadata cache", kSevenDays, {}, {"conda", "python", "python3"}},
    {{"Library/Caches/PyInstaller"},
     "developer build cache", kSevenDays, {}, {"pyinstaller", "python", "python3"}},
    {{".gradle/caches"}, "developer cache", kFourteenDays, {}, {"java", "gradle", "gradlew"}},
    {{"Library/Caches/Homebrew/downloads"}, "developer cache", kFourteenDays, {}, {"brew", "curl"}},
    {{".cargo/registry/cache"},
     "developer dependency cache", kFourteenDays, {}, {"cargo", "rustc", "rust-analyzer"}},
    {{".rustup/downloads"},
     "developer download cache", kFourteenDays, {}, {"cargo", "rustc", "rustup", "rust-analyzer"}},
    {{"Library/Caches/composer",
      ".cache/composer"},
     "developer dependency cache", kFourteenDays, {}, {"php", "composer"}},
    {{".android/cache"},
     "Android developer cache", kSevenDays, {"com.google.android.studio"},
     {"Android Studio", "studio", "adb", "emulator"}},
    {{"Library/Caches/JetBrains"},
     "IDE cache", kSevenDays, {"com.jetbrains"},
     {"IntelliJ IDEA", "WebStorm", "PyCharm", "PhpStorm", "Rider", "CLion", "GoLand", "RubyMine", "DataGrip"}},
    {{"Library/Unity/cache"},
     "Unity cache", kSevenDays, {"com.unity"}, {"Unity", "Unity Hub", "UnityPackageManager"}},
};

// Automation browsers and AI tools, all without owners.
const Location kStep21[] = {
    {{"Library/Caches/ms-playwright",
      ".cache/ms-playwright"},
     "automation browser cache", kSevenDays, {}, {"node", "playwright"}},
    {{"Library/Caches/puppeteer"}, "automation browser cache", kSevenDays, {}, {"node", "puppeteer"}},
    {{"Library/Caches/com.openai.codex",
      "Library/Application Support/Codex/Cache",
      "Library/Application Support/Codex/Code Cache",
      "Library/Application Support/Codex/GPUCache"},
     "AI developer cache", kSevenDays, {}, {"Codex", "codex"}},
    {{"Library/Application Support/Codex/Crashpad/completed"},
     "AI crash-report cache", kSevenDays, {}, {"Codex", "codex"}},
    {{"Library/Application Support/Claude/Crashpad/completed"},
     "AI crash-report cache", kSevenDays, {}, {"Claude"}},
    {{".cache/claude"}, "AI developer cache", kSevenDays, {}, {"Claude", "claude"}},
    {{".cache/codex"}, "AI developer cache", kSevenDays, {}, {"Codex", "codex"}},
    {{".cache/gemini"}, "AI developer cache", kSevenDays, {}, {"Gemini", "gemini"}},
};

// Command-line developer tools, all without owners.
const Location kStep22[] = {
    {{".cache/uv"}, "Python package cache", kSevenDays, {}, {"uv", "python", "python3"}},
    {{".cache/poetry",
      "Library/Caches/pypoetry/artifacts",
      "Library/Caches/pypoetry/cache"},
     "Python package cache", kSevenDays, {}, {"poetry", "python", "python3"}},
    {{".pyenv/cache"}, "Python download cache", kSevenDays, {}, {"pyenv", "python", "python3"}},
    {{".cache/ruff"}, "Python tooling cache", kSevenDays, {}, {"ruff"}},
    {{".cache/mypy"}, "Python tooling cache", kSevenDays, {}, {"mypy", "python", "python3"}},
    {{".jupyter/runtime"}, "Jupyter runtime cache", kSevenDays, {}, {"jupyter", "python", "python3"}},
    {{".rbenv/cache"}, "Ruby download cache", kSevenDays, {}, {"ruby", "rbenv"}},
    {{".bundle/cache"}, "Ruby package cache", kSevenDays, {}, {"ruby", "bundle"}},
    {{".cpan/build"}, "Perl build cache", kSevenDays, {}, {"perl", "cpan"}},
    {{".docker/buildx/cache"},
     "Docker build cache", kSevenDays, {}, {"Docker", "com.docker.backend", "docker"}},
    {{".kube/cache"}, "Kubernetes cache", kSevenDays, {}, {"kubectl"}},
    {{".aws/cli/cache"}, "AWS CLI cache", kSevenDays, {}, {"aws"}},
    {{".config/gcloud/logs"}, "Google Cloud logs", kSevenDays, {}, {"gcloud"}},
    {{".azure/logs"}, "Azure CLI logs", kSevenDays, {}, {"az"}},
    {{".cache/typescript"}, "TypeScript cache", kSevenDays, {}, {"node", "tsc"}},
    {{".cache/electron"}, "Electron cache", kSevenDays, {}, {"node", "electron"}},
    {{".cache/node-gyp", ".node-gyp"}, "Node build cache", kSevenDays, {}, {"node", "node-gyp"}},
    {{".turbo/cache"}, "frontend build cache", kSevenDays, {}, {"node", "turbo"}},
    {{".vite/cache", ".cache/vite"}, "frontend build cache", kSevenDays, {}, {"node", "vite"}},
    {{".cache/webpack"}, "frontend build cache", kSevenDays, {}, {"node", "webpack"}},
    {{".parcel-cache"}, "frontend build cache", kSevenDays, {}, {"node", "parcel"}},
    {{".cache/eslint"}, "frontend tooling cache", kSevenDays, {}, {"node", "eslint"}},
    {{".cache/prettier"}, "frontend tooling cache", kSevenDays, {}, {"node", "prettier"}},
    {{".android/build-cache"}, "Android build cache", kSevenDays, {}, {"Android Studio", "gradle", "java"}},
    {{".cache/swift-package-manager"}, "Swift package cache", kSevenDays, {}, {"swift", "swiftc"}},
    {{".expo/expo-go", ".expo/android-apk-cache"}, "Expo cache", kSevenDays, {}, {"node", "expo"}},
    {{".expo/ios-simulator-app-cache"}, "Expo cache", kSevenDays, {}, {"node", "expo"}},
    {{".expo/native-modules-cache"}, "Expo cache", kSevenDays, {}, {"node", "expo"}},
    {{".cache/bazel"}, "build-system cache", kSevenDays, {}, {"bazel"}},
    {{".cache/zig"}, "compiler cache", kSevenDays, {}, {"zig"}},
    {{".cache/terraform"}, "infrastructure tooling cache", kSevenDays, {}, {"terraform"}},
    {{".cache/pre-commit"}, "developer hook cache", kSevenDays, {}, {"pre-commit", "python", "python3"}},
    {{".cache/curl"}, "network tool cache", kSevenDays, {}, {"curl"}},
    {{".cache/wget"}, "network tool cache", kSevenDays, {}, {"wget"}},
    {{".oh-my-zsh/cache"}, "shell cache", kSevenDays, {}, {"zsh"}},
    {{".cache/prisma"}, "database tooling cache", kSevenDays, {}, {"node", "prisma"}},
    {{".cache/opencode"}, "AI developer cache", kSevenDays, {}, {"opencode"}},
};

// The help viewer.
const Location kStep23[] = {
    {{"Library/Caches/com.apple.helpd"}, "system cache", kFourteenDays, {}, {"helpd"}},
};

// Device firmware downloads: firmware images only.
const Location kStep32[] = {
    {{"Library/iTunes/iPhone Software Updates",
      "Library/iTunes/iPad Software Updates",
      "Library/iTunes/iPod Software Updates"},
     "cached device firmware", kSevenDays, {},
     {"AMPDevicesAgent", "Apple Configurator", "MobileDeviceUpdater"}, {"ipsw"}},
};

// Chromium-family browsers: data folder, owners, processes, label.
const ChromiumBrowser kStep4[] = {
    {"Library/Application Support/Google/Chrome",
     {"com.google.Chrome"}, {"Google Chrome", "Google Chrome Helper"}, "Chrome profile cache"},
    {"Library/Application Support/Microsoft Edge",
     {"com.microsoft.edgemac"}, {"Microsoft Edge", "Microsoft Edge Helper"}, "Edge profile cache"},
    {"Library/Application Support/BraveSoftware/Brave-Browser",
     {"com.brave.Browser"}, {"Brave Browser", "Brave Browser Helper"}, "Brave profile cache"},
    {"Library/Application Support/Chromium",
     {"org.chromium.Chromium"}, {"Chromium", "Chromium Helper"}, "Chromium profile cache"},
    {"Library/Application Support/Vivaldi",
     {"com.vivaldi.Vivaldi"}, {"Vivaldi", "Vivaldi Helper"}, "Vivaldi profile cache"},
    {"Library/Application Support/Arc/User Data",
     {"company.thebrowser.Browser"}, {"Arc", "Arc Helper"}, "Arc profile cache"},
    {"Library/Application Support/Dia/User Data",
     {"company.thebrowser.dia"}, {"Dia", "Dia Helper"}, "Dia profile cache"},
    {"Library/Caches/Dia/User Data", {"company.thebrowser.dia"}, {"Dia", "Dia Helper"}, "Dia HTTP cache"},
    {"Library/Application Support/net.imput.helium",
     {"net.imput.helium"}, {"Helium"}, "Helium profile cache"},
    {"Library/Application Support/Yandex/YandexBrowser",
     {"ru.yandex.desktop.yandex-browser"}, {"Yandex"}, "Yandex profile cache"},
};

// The Arc data folder itself.
const ChromiumBrowser kStep5 = {"Library/Application Support/Arc", {"company.thebrowser.Browser"},
                                 {"Arc", "Arc Helper"}, "Arc profile cache"};
// clang-format on

}  // namespace

std::span<const Location> CleanupCatalog::fixedLocations(int step) {
    switch (step) {
        case 1:
            return kStep1;
        case 2:
            return kStep2;
        case 3:
            return kStep3;
        case 6:
            return kStep6;
        case 7:
            return kStep7;
        case 10:
            return kStep10;
        case 12:
            return kStep12;
        case 14:
            return kStep14;
        case 15:
            return kStep15;
        case 17:
            return kStep17;
        case 18:
            return kStep18;
        case 19:
            return kStep19;
        case 20:
            return kStep20;
        case 21:
            return kStep21;
        case 22:
            return kStep22;
        case 23:
            return kStep23;
        case 32:
            return kStep32;
        default:
            return {};
    }
}

std::span<const ChromiumBrowser> CleanupCatalog::chromiumBrowsers() { return kStep4; }

const ChromiumBrowser& CleanupCatalog::arcDataFolder() { return kStep5; }

std::set<std::string> CleanupCatalog::setOf(std::span<const std::string_view> list) {
    return std::set<std::string>(list.begin(), list.end());
}

std::set<std::string> CleanupCatalog::setOf(std::initializer_list<std::string_view> list) {
    return std::set<std::string>(list.begin(), list.end());
}

const std::set<std::string>& CleanupCatalog::adobeOwnerPrefixes() {
    static const std::set<std::string> set = setOf(adobeOwnerPrefixList);
    return set;
}

const std::set<std::string>& CleanupCatalog::adobeProcessNames() {
    static const std::set<std::string> set = setOf(adobeProcessNameList);
    return set;
}

}  // namespace velmo::cleanup
