import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The account's sessions: the count against the device limit with its bar, one row per session
// (device, details, place, last activity, a button that ends it) and "LOG OUT OF ALL DEVICES".
// Openers create it and call open(); it destroys itself once closed.
Dialog {
    id: dialog

    property var context: null
    readonly property var a: I18n.t.account
    readonly property color green: "#4caf50"
    readonly property color redAccent: "#ff5252"

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.max(300, parent ? (parent.width >= 600 ? Math.min(500, parent.width - 48) : parent.width * 0.9) : 500)
    height: Math.min(implicitHeight, parent ? parent.height * 0.8 : implicitHeight)
    padding: 24
    Overlay.modal: Scrim {}

    SessionsViewModel {
        id: viewModel
        context: dialog.context
        onCloseRequested: dialog.close()
    }

    background: Rectangle { radius: 12; color: Theme.colors.surfaceContainerHigh }

    contentItem: ColumnLayout {
        spacing: 12
        // A popup lives on the window's overlay, outside the mirrored content: mirror it here.
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
        RowLayout {
            Layout.fillWidth: true
            Label {
                text: dialog.a.activeDevices
                font.pixelSize: 20
                font.bold: true
                color: Theme.colors.onSurface
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            DeviceCountBadge {
                objectName: "sessionsBadge"
                visible: viewModel.count >= 0
                text: viewModel.countText
                full: viewModel.limitReached
            }
        }
        Rectangle {
            objectName: "sessionsBar"
            visible: viewModel.count >= 0
            implicitHeight: 6
            radius: 3
            color: Theme.colors.surfaceContainerHighest
            Layout.fillWidth: true
            Rectangle {
                height: parent.height
                radius: 3
                width: parent.width * viewModel.barFill
                color: viewModel.limitReached ? dialog.redAccent : Theme.colors.primary
            }
        }

        ColumnLayout {
            objectName: "sessionsLoading"
            visible: viewModel.status === "loading"
            spacing: 16
            Layout.fillWidth: true
            Layout.topMargin: 40
            Layout.bottomMargin: 40
            BusyIndicator { running: parent.visible; Layout.alignment: Qt.AlignHCenter }
            Label { text: dialog.a.checkingSessions; color: Theme.colors.onSurfaceVariant; Layout.alignment: Qt.AlignHCenter }
        }
        ColumnLayout {
            objectName: "sessionsError"
            visible: viewModel.status === "error"
            Layout.fillWidth: true
            Label {
                text: viewModel.errorText
                color: Theme.colors.error
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            Button {
                objectName: "sessionsRetry"
                text: dialog.a.retry
                flat: true
                Accessible.name: text
                Layout.alignment: Qt.AlignHCenter
                onClicked: viewModel.retry()
            }
        }
        Label {
            objectName: "noSessions"
            visible: viewModel.status === "empty"
            text: dialog.a.noSessions
            color: Theme.colors.onSurfaceVariant
            Layout.alignment: Qt.AlignHCenter
        }
        ListView {
            id: list
            objectName: "sessionList"
            visible: viewModel.status === "data"
            model: visible ? viewModel.rows : []
            clip: true
            activeFocusOnTab: false
            implicitHeight: contentHeight
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            Layout.minimumHeight: Math.min(contentHeight, 120)
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                id: row
                required property var modelData
                required property int index
                objectName: "session_" + index
                width: ListView.view.width
                topPadding: 8
                bottomPadding: 8
                focusPolicy: Qt.StrongFocus
                highlighted: activeFocus
                Accessible.name: modelData.device + (modelData.current ? ", " + dialog.a.thisDevice : "")
                Accessible.description: [modelData.details, modelData.place, modelData.lastActivity].filter(s => s !== "").join(", ")
                onActiveFocusChanged: if (activeFocus) ListView.view.positionViewAtIndex(index, ListView.Contain)
                contentItem: RowLayout {
                    spacing: 12
                    AppIcon {
                        objectName: row.modelData.current ? "thisDeviceGlyph" : "sessionGlyph"
                        glyph: row.modelData.glyph
                        size: 20
                        color: row.modelData.current ? dialog.green : "#bdbdbd"
                        Layout.alignment: Qt.AlignTop
                    }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        RowLayout {
                            spacing: 8
                            Layout.fillWidth: true
                            Label {
                                objectName: "sessionDevice"
                                text: row.modelData.device
                                textFormat: Text.PlainText
                                // Every line starts at the row's start side, whatever its script.
                                horizontalAlignment: Text.AlignLeft
                                font.pixelSize: 14
                                font.weight: row.modelData.current ? Font.Bold : Font.Medium
                                color: row.modelData.current ? dialog.green : Theme.colors.onSurface
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                Layout.fillWidth: !row.modelData.current
                                Layout.maximumWidth: row.width
                            }
                            Rectangle {
                                visible: row.modelData.current
                                radius: 4
                                color: Qt.rgba(0.3, 0.69, 0.31, 0.1)
                                border.width: 1
                                border.color: Qt.rgba(0.3, 0.69, 0.31, 0.5)
                                implicitWidth: thisDevice.implicitWidth + 8
                                implicitHeight: thisDevice.implicitHeight + 2
                                Label {
                                    id: thisDevice
                                    anchors.centerIn: parent
                                    text: dialog.a.thisDevice
                                    font.pixelSize: 10
                                    font.bold: true
                                    color: dialog.green
                                }
                            }
                            Item { visible: row.modelData.current; Layout.fillWidth: true }
                        }
                        Label {
                            visible: row.modelData.details !== ""
                            text: row.modelData.details
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignLeft
                            font.pixelSize: 12
                            color: Theme.colors.onSurfaceVariant
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        RowLayout {
                            spacing: 4
                            Layout.fillWidth: true
                            AppIcon { glyph: "public"; size: 14; color: Theme.colors.onSurfaceVariant }
                            Label {
                                text: row.modelData.place
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignLeft
                                font.pixelSize: 12
                                color: Theme.colors.onSurfaceVariant
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                        RowLayout {
                            visible: row.modelData.lastActivity !== ""
                            spacing: 4
                            Layout.fillWidth: true
                            AppIcon { glyph: "schedule"; size: 14; color: Theme.colors.onSurfaceVariant }
                            Label {
                                text: row.modelData.lastActivity
                                horizontalAlignment: Text.AlignLeft
                                font.pixelSize: 12
                                color: Theme.colors.onSurfaceVariant
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                Layout.fillWidth: true
                            }
                        }
                    }
                    ToolButton {
                        objectName: "revoke_" + row.index
                        focusPolicy: Qt.StrongFocus
                        icon.source: "qrc:/Velmorin/assets/icons/account/logout.svg"
                        icon.color: dialog.redAccent
                        display: AbstractButton.IconOnly
                        text: dialog.a.logout + ": " + row.modelData.device
                        Accessible.name: text
                        onClicked: viewModel.revoke(row.modelData.id)
                        onActiveFocusChanged: if (activeFocus) row.ListView.view.positionViewAtIndex(row.index, ListView.Contain)
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                    }
                }
            }
            footer: Label {
                width: ListView.view ? ListView.view.width : 0
                topPadding: 16
                text: dialog.a.devicesHint
                font.pixelSize: 12
                color: Theme.colors.onSurfaceVariant
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }

        Flow {
            spacing: 8
            layoutDirection: Qt.RightToLeft
            Layout.fillWidth: true
            Layout.topMargin: 12
            // Right to left: CLOSE stands left of LOG OUT OF ALL DEVICES.
            Button {
                objectName: "logoutAllButton"
                visible: viewModel.canLogoutAll
                text: dialog.a.logoutAllUpper
                flat: true
                Material.foreground: dialog.redAccent
                Accessible.name: text
                onClicked: viewModel.logoutAll()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
            Button {
                id: closeButton
                objectName: "sessionsClose"
                text: dialog.a.close
                flat: true
                Accessible.name: text
                onClicked: dialog.close()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
        }
    }

    onOpened: closeButton.forceActiveFocus()
    onClosed: destroy()
}
