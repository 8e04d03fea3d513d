// Open panels as Qt's own file dialog on the offscreen platform, driven the way a user would: the
// names typed into its file name field, its Open button or Escape.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImageReader>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <set>

#include "testkit/QtApp.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/TempDir.h"
#include "ui/QtFilePanels.h"

using namespace velmo;
using platform::OpenPanelOptions;
using platform::PanelContent;
namespace fs = std::filesystem;

namespace {

bool spinUntil(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct QtFilePanelsTest : ::testing::Test {
    void SetUp() override {
        ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr);
        for (const char* name :
             {"notes.txt", "main.cpp", "README.md", "photo.png", "picture.jpg", "data.bin"})
            testkit::writeFile(dir / name, "x");
        fs::create_directories(dir / "folder one");
        fs::create_directories(dir / "folder two");
    }

    // Runs the panel; once its dialog is up, drive() acts on it as the user. The dialog as it was shown
    // is kept in `shown`' fields.
    std::optional<std::vector<fs::path>> run(const OpenPanelOptions& options,
                                             std::function<void(QFileDialog&)> drive) {
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "no file dialog is up";
                return;
            }
            title = dialog->windowTitle().toStdString();
            fileMode = dialog->fileMode();
            dialog->setDirectory(QString::fromStdString(dir.path().string()));
            listed = listedNames(*dialog);
            drive(*dialog);
            // A dialog that the driving failed to close must not hold the test forever.
            QTimer::singleShot(20000, dialog, [dialog] {
                ADD_FAILURE() << "the dialog stayed open";
                dialog->reject();
            });
        });
        return QtFilePanels().runOpenPanel(options);
    }

    // The names the dialog lists in its folder, once it has read it.
    static std::set<std::string> listedNames(QFileDialog& dialog) {
        auto* model = dialog.findChild<QFileSystemModel*>();
        if (!model) {
            ADD_FAILURE() << "the dialog has no file system model";
            return {};
        }
        const QModelIndex folder = model->index(dialog.directory().absolutePath());
        // The model reads the folder on a thread of its own and then sorts what it found.
        spinUntil([&] { return model->rowCount(folder) > 0 && !model->canFetchMore(folder); });
        QCoreApplication::processEvents();
        std::set<std::string> names;
        for (int row = 0; row < model->rowCount(folder); ++row) {
            const QModelIndex index = model->index(row, 0, folder);
            // A name filter hides what it does not match (or, where it only disables, greys it).
            if (model->flags(index) & Qt::ItemIsEnabled) names.insert(model->fileName(index).toStdString());
        }
        return names;
    }

    // Types the names into the file name field and presses Open.
    static void choose(QFileDialog& dialog, const QString& names) {
        auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_TRUE(field && buttons);
        field->setText(names);
        buttons->button(QDialogButtonBox::Open)->click();
    }

    testkit::TempDir dir;
    std::string title;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    std::set<std::string> listed;
};

TEST_F(QtFilePanelsTest, ChoosesOneFileOrSeveralInTheOrderGiven) {
    OpenPanelOptions options;
    options.title = "Pilih file";
    auto chosen = run(options, [](QFileDialog& dialog) { choose(dialog, "notes.txt"); });
    EXPECT_EQ(title, "Pilih file");
    EXPECT_EQ(fileMode, QFileDialog::ExistingFile);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, std::vector<fs::path>{dir / "notes.txt"});
    EXPECT_EQ(listed, (std::set<std::string>{"notes.txt", "main.cpp", "README.md", "photo.png", "picture.jpg",
                                             "data.bin", "folder one", "folder two"}));

    options.allowsMultipleSelection = true;
    chosen = run(options, [](QFileDialog& dialog) { choose(dialog, "\"photo.png\" \"data.bin\""); });
    EXPECT_EQ(fileMode, QFileDialog::ExistingFiles);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, (std::vector<fs::path>{dir / "photo.png", dir / "data.bin"}));
}

TEST_F(QtFilePanelsTest, AFolderPanelChoosesFoldersAndAFilePanelEntersThem) {
    OpenPanelOptions options;
    options.title = "Pilih folder";
    options.canChooseDirectories = true;
    options.canChooseFiles = false;
    auto chosen = run(options, [](QFileDialog& dialog) { choose(dialog, "folder one"); });
    EXPECT_EQ(fileMode, QFileDialog::Directory);
    EXPECT_EQ(listed, (std::set<std::string>{"folder one", "folder two"}));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, std::vector<fs::path>{dir / "folder one"});

    // A folder typed into a file panel is opened, not chosen; the user then cancels.
    options.canChooseFiles = true;
    options.canChooseDirectories = false;
    std::string entered;
    chosen = run(options, [&](QFileDialog& dialog) {
        choose(dialog, "folder two");
        entered = dialog.directory().absolutePath().toStdString();
        dialog.reject();
    });
    EXPECT_EQ(entered, (dir / "folder two").string());
    EXPECT_FALSE(chosen);
}

TEST_F(QtFilePanelsTest, CancellingChoosesNothing) {
    const auto chosen = run({}, [](QFileDialog& dialog) {
        auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(field, nullptr);
        field->setText("notes.txt");
        auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_NE(buttons, nullptr);
        buttons->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_FALSE(chosen);
}

TEST_F(QtFilePanelsTest, TextAndImagePanelsOfferEveryTypeOfTheirKindAtOnce) {
    // What the system counts as text and as a readable image, asked of it rather than listed here.
    const QMimeDatabase types;
    auto isText = [&](const char* name) { return types.mimeTypeForFile(name).inherits("text/plain"); };
    ASSERT_TRUE(isText("notes.txt") && isText("main.cpp") && isText("README.md"));
    const auto readable = QImageReader::supportedMimeTypes();
    auto isImage = [&](const char* name) {
        return readable.contains(types.mimeTypeForFile(name).name().toLatin1());
    };
    ASSERT_TRUE(isImage("photo.png"));

    OpenPanelOptions options;
    options.allowedContent = PanelContent::text;
    auto chosen = run(options, [](QFileDialog& dialog) { choose(dialog, "main.cpp"); });
    EXPECT_EQ(listed,
              (std::set<std::string>{"notes.txt", "main.cpp", "README.md", "folder one", "folder two"}));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, std::vector<fs::path>{dir / "main.cpp"});

    options.allowedContent = PanelContent::image;
    chosen = run(options, [](QFileDialog& dialog) { choose(dialog, "photo.png"); });
    std::set<std::string> images{"photo.png", "folder one", "folder two"};
    if (isImage("picture.jpg")) images.insert("picture.jpg");
    EXPECT_EQ(listed, images);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, std::vector<fs::path>{dir / "photo.png"});
}

}  // namespace

namespace {

struct QtSavePanelTest : QtFilePanelsTest {
    // Runs the save panel; once its dialog is up, drive() acts on it as the user.
    std::optional<fs::path> runSave(const platform::SavePanelOptions& options, std::function<void(QFileDialog&)> drive) {
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "no file dialog is up";
                return;
            }
            title = dialog->windowTitle().toStdString();
            acceptMode = dialog->acceptMode();
            nameFilters = dialog->nameFilters();
            proposed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text().toStdString();
            dialog->setDirectory(QString::fromStdString(dir.path().string()));
            drive(*dialog);
            QTimer::singleShot(20000, dialog, [dialog] {
                ADD_FAILURE() << "the dialog stayed open";
                dialog->reject();
            });
        });
        return QtFilePanels().runSavePanel(options);
    }
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QStringList nameFilters;
    std::string proposed;
};

platform::SavePanelOptions backupPanel() {
    platform::SavePanelOptions options;
    options.title = "Backup Pengaturan Velmo";
    options.nameFieldStringValue = "Velmo-settings-backup.json";
    options.allowedContent = PanelContent::json;
    options.canCreateDirectories = true;
    return options;
}

}  // namespace

TEST_F(QtSavePanelTest, ProposesTheNameOffersJsonAndAddsItsSuffix) {
    auto chosen = runSave(backupPanel(), [](QFileDialog& dialog) {
        dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("mine");
        dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Save)->click();
    });
    EXPECT_EQ(title, "Backup Pengaturan Velmo");
    EXPECT_EQ(acceptMode, QFileDialog::AcceptSave);
    EXPECT_EQ(nameFilters, QStringList{"JSON (*.json)"});
    EXPECT_EQ(proposed, "Velmo-settings-backup.json");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, dir / "mine.json");

    chosen = runSave(backupPanel(), [](QFileDialog& dialog) {
        dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_FALSE(chosen);
}

namespace {

// What a panel shows when it comes up: its folder and, for a save panel, the file it proposes. Then
// act() acts on it as the user.
void whenShown(std::string& folder, std::string& target, std::function<void(QFileDialog&)> act) {
    QTimer::singleShot(0, [&folder, &target, act = std::move(act)] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no file dialog is up";
            return;
        }
        folder = dialog->directory().absolutePath().toStdString();
        const QStringList selected = dialog->selectedFiles();
        target = selected.isEmpty() ? std::string() : selected.front().toStdString();
        act(*dialog);
        QTimer::singleShot(20000, dialog, [dialog] {
            ADD_FAILURE() << "the dialog stayed open";
            dialog->reject();
        });
    });
}

}  // namespace

TEST_F(QtSavePanelTest, PanelsStartInTheHomeFolderThenWhereTheUserLastChose) {
    testkit::TempDir home;
    const testkit::ScopedEnvironment homeVariable("HOME", home.path().string());
    QtFilePanels panels;
    std::string folder, target;

    // The backup's proposed name lies in the home folder; the user saves it elsewhere.
    whenShown(folder, target, [&](QFileDialog& dialog) {
        dialog.setDirectory(QString::fromStdString((dir / "folder one").string()));
        dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
            ->button(QDialogButtonBox::Save)
            ->click();
    });
    const auto saved = panels.runSavePanel(backupPanel());
    EXPECT_EQ(folder, home.path().string());
    EXPECT_EQ(target, (home / "Velmo-settings-backup.json").string());
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, dir / "folder one" / "Velmo-settings-backup.json");

    // The next panel, of either kind, starts there; a cancel moves nothing.
    for (int i = 0; i < 2; ++i) {
        whenShown(folder, target, [](QFileDialog& dialog) { dialog.reject(); });
        EXPECT_FALSE(panels.runOpenPanel({}));
        EXPECT_EQ(folder, (dir / "folder one").string());
    }
}
