import QtQuick
import QtQuick.Controls
import Velmorin

// The title-bar button that opens the support chat, with the count of unread replies and, on the
// very first display, a pulsing badge and the tooltip as a hint.
ToolButton {
    id: button
    objectName: "supportChatButton"

    SupportChatButtonViewModel { id: viewModel; objectName: "supportButtonViewModel" }

    icon.source: "qrc:/Velmorin/assets/icons/support.svg"
    icon.color: Theme.colors.onSurfaceVariant
    display: AbstractButton.IconOnly
    text: I18n.t.support.title
    Accessible.name: text
    Accessible.description: viewModel.unreadCount > 0 ? String(viewModel.unreadCount) : ""
    // Only while the button is shown: the hint must not stay on screen over a page that hides it.
    ToolTip.visible: visible && (hovered || visualFocus || viewModel.hintActive)
    ToolTip.text: text
    ToolTip.delay: viewModel.hintActive ? 0 : 500
    onClicked: viewModel.open()

    Rectangle {
        id: badge
        objectName: "unreadBadge"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: 4
        anchors.topMargin: 4
        width: Math.max(16, countLabel.implicitWidth + 8)
        height: 16
        radius: height / 2
        visible: viewModel.unreadCount > 0
        color: Theme.colors.error

        Label {
            id: countLabel
            objectName: "unreadCount"
            anchors.centerIn: parent
            text: viewModel.unreadCount > 99 ? "99+" : String(viewModel.unreadCount)
            textFormat: Text.PlainText
            color: Theme.colors.onError
            font.pixelSize: 10
            font.bold: true
        }
    }

    // The hint: the button with its badge pulses.
    SequentialAnimation on scale {
        running: viewModel.hintActive && button.Window.window !== null && button.Window.window.visible
        loops: Animation.Infinite
        onRunningChanged: if (!running) button.scale = 1.0
        NumberAnimation { from: 1.0; to: 1.3; duration: 500 }
        NumberAnimation { from: 1.3; to: 1.0; duration: 500 }
    }
}
