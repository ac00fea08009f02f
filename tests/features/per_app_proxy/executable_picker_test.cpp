#include "features/per_app_proxy/data/executable_picker.h"

#include "support/task_probe.h"
#include "support/wait.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

QFileDialog* openDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
      return dialog;
  }
  return nullptr;
}

// The names the dialog's view lists in `folder` (through the model the view shows).
QStringList listed(QFileDialog& dialog, const QString& folder) {
  auto* files = dialog.findChild<QFileSystemModel*>();
  if (!files) return {};
  QAbstractItemModel* shown = dialog.proxyModel();
  QModelIndex root = files->index(folder);
  if (dialog.proxyModel()) root = dialog.proxyModel()->mapFromSource(root);
  if (!shown) shown = files;
  QStringList names;
  for (int row = 0; row < shown->rowCount(root); ++row)
    names << shown->index(row, 0, root).data().toString();
  names.sort();
  return names;
}

TEST(PerAppPicker, TheDialogListsFoldersAndExecutablesFromTheHomeFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir("tools"));
  const QString program = dir.filePath("browser");
  for (const QString& name : {program, dir.filePath("notes.txt")}) {
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
  }
  QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeUser);

  test::TaskProbe<std::optional<QString>> pick(FileDialogExecutablePicker().pickExecutable("Add"));
  ASSERT_TRUE(test::waitUntil([] { return openDialog() != nullptr; }));
  QFileDialog& dialog = *openDialog();
  EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), QDir::home().canonicalPath());

  dialog.setDirectory(dir.path());
  EXPECT_TRUE(test::waitUntil([&] { return listed(dialog, dir.path()).size() == 2; }));
  EXPECT_EQ(listed(dialog, dir.path()), QStringList({"browser", "tools"}));

  // Cancelled: no program.
  ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "reject"));
  ASSERT_TRUE(test::waitUntil([&] { return pick.done(); }));
  ASSERT_FALSE(pick.threw());
  EXPECT_EQ(pick.value(), std::nullopt);
}

}  // namespace
}  // namespace velmorin
