import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The engine's log, newest at the bottom, with the text and level filters, pause and resume,
// clear, and the menu that opens the folder of the log files. Logic lives in
// LogsOverviewViewModel; this file only lays out.
Page {
    id: page
    objectName: "logsOverviewPage"

    readonly property var texts: I18n.t.logs

    background: Rectangle { color: Theme.pageBackground }

    LogsOverviewViewModel {
        id: viewModel
        objectName: "logsOverviewViewModel"
    }

    header: NestedAppBar {
        title: page.texts.pageTitle
        forceElevated: list.visible && !list.atYEnd

        ToolButton {
            objectName: viewModel.paused ? "resumeButton" : "pauseButton"
            icon.source: viewModel.paused ? "qrc:/Velmorin/assets/icons/logs/resume.svg"
                                          : "qrc:/Velmorin/assets/icons/logs/pause.svg"
            icon.color: Theme.colors.onSurfaceVariant
            display: AbstractButton.IconOnly
            text: viewModel.paused ? page.texts.resumeTooltip : page.texts.pauseTooltip
            Accessible.name: text
            ToolTip.visible: hovered || visualFocus
            ToolTip.text: text
            onClicked: viewModel.paused ? viewModel.resume() : viewModel.pause()
        }
        ToolButton {
            objectName: "clearButton"
            icon.source: "qrc:/Velmorin/assets/icons/logs/clear.svg"
            icon.color: Theme.colors.onSurfaceVariant
            display: AbstractButton.IconOnly
            text: page.texts.clearTooltip
            Accessible.name: text
            ToolTip.visible: hovered || visualFocus
            ToolTip.text: text
            onClicked: viewModel.clear()
        }
        ToolButton {
            id: shareButton
            objectName: "shareButton"
            icon.source: "qrc:/Velmorin/assets/icons/logs/share.svg"
            icon.color: Theme.colors.onSurfaceVariant
            display: AbstractButton.IconOnly
            text: page.texts.shareCoreLogs + ", " + page.texts.shareAppLogs
            Accessible.name: text
            Accessible.role: Accessible.ButtonMenu
            onClicked: shareMenu.open()

            FittedMenu {
                id: shareMenu
                objectName: "shareMenu"
                y: shareButton.height

                MenuItem {
                    objectName: "shareCoreLogsItem"
                    implicitHeight: 48
                    text: page.texts.shareCoreLogs
                    onTriggered: viewModel.openLogFolder()
                }
                MenuItem {
                    objectName: "shareAppLogsItem"
                    implicitHeight: 48
                    text: page.texts.shareAppLogs
                    onTriggered: viewModel.openLogFolder()
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The filter bar stays in place above the entries.
        RowLayout {
            objectName: "filterBar"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 12

            TextField {
                id: filterField
                objectName: "filterField"
                Layout.fillWidth: true
                topPadding: 8
                bottomPadding: 8
                placeholderText: page.texts.filterHint
                Accessible.name: page.texts.filterHint
                selectByMouse: true
                Component.onCompleted: text = viewModel.filter
                onTextEdited: viewModel.filterMessage(text)
            }
            ComboBox {
                id: levelBox
                objectName: "levelFilter"
                implicitWidth: 128
                model: [page.texts.allLevelsFilter].concat(viewModel.levelChoices)
                currentIndex: viewModel.levelFilterIndex
                Accessible.name: displayText
                onActivated: index => {
                    viewModel.filterLevel(index)
                    // Shows what the state holds, which changes only while entries are shown.
                    currentIndex = Qt.binding(() => viewModel.levelFilterIndex)
                }
            }
        }

        SliverLoadingBodyPlaceholder {
            objectName: "logsLoading"
            visible: viewModel.status === "loading"
            accessibleName: page.texts.pageTitle
        }
        SliverErrorBodyPlaceholder {
            objectName: "logsError"
            visible: viewModel.status === "error"
            icon: "error"
            message: viewModel.errorText
        }

        ListView {
            id: list
            objectName: "logList"
            visible: viewModel.status === "data"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            // The newest entry (the model's first) sits at the bottom edge, where the view opens.
            verticalLayoutDirection: ListView.BottomToTop
            model: viewModel.entries
            activeFocusOnTab: true
            keyNavigationEnabled: true
            highlightFollowsCurrentItem: true
            reuseItems: true
            Accessible.role: Accessible.List
            Accessible.name: page.texts.pageTitle
            ScrollBar.vertical: ScrollBar {}

            delegate: Item {
                id: entry
                required property int index
                required property string level
                required property color levelColor
                required property string time
                required property string message

                width: ListView.view.width
                implicitHeight: column.implicitHeight + 12
                Accessible.role: Accessible.ListItem
                Accessible.name: (level ? level + " " + time + " " : "") + message

                ColumnLayout {
                    id: column
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    anchors.topMargin: 6
                    spacing: 2

                    RowLayout {
                        visible: entry.level !== ""
                        Layout.fillWidth: true
                        Label {
                            text: entry.level
                            textFormat: Text.PlainText
                            color: entry.levelColor
                            font.pixelSize: 12
                            font.bold: true
                        }
                        Item { Layout.fillWidth: true }
                        Label {
                            visible: entry.time !== ""
                            text: entry.time
                            textFormat: Text.PlainText
                            color: Theme.colors.onSurfaceVariant
                            font.pixelSize: 12
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        text: entry.message
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        color: Theme.colors.onSurface
                        font.pixelSize: 13
                    }
                }
                Rectangle {
                    visible: entry.index !== 0
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: 1
                    color: Theme.colors.outlineVariant
                }
                Rectangle {
                    anchors.fill: parent
                    visible: entry.ListView.isCurrentItem && list.activeFocus
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.colors.primary
                }
            }
        }
    }
}
