import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// A question with two answers: an optional icon over the title, the message (scrolls when long),
// a text button answering 0 and a filled button answering 1 (in the error colours when
// `destructive`). Closing it otherwise answers -1 ("dismissed"). Once closed it emits `answered`,
// passes the answer to its `request` when a DialogHost made it for one (title and message then
// come from the request), and destroys itself. Left and Right move between the buttons, Enter
// presses one.
//
//   TwoButtonDialog {
//       dismissText: texts.later; acceptText: texts.renew
//       glyph: "premium"; glyphColor: "#FFA000"; acceptFocused: true
//   }
//   TwoButtonDialog { title: t; message: m; onAnswered: answer => ... }   // made by a page
Dialog {
    id: dialog

    // The DialogHost's request this dialog answers; null when a page opens it itself.
    property var request: null
    property var context: null
    property int answer: -1
    property string message: request ? request.message : ""
    signal answered(int answer)

    property string dismissText
    property string acceptText
    property bool destructive: false
    // Empty: no icon, and the title starts at the text's start instead of the centre.
    property string glyph
    property color glyphColor: Theme.colors.secondary
    // Which button has the keyboard focus when the dialog opens: the filled one when true.
    property bool acceptFocused: false

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width - 48 : 516, 516)
    padding: 24
    topPadding: 16
    Material.elevation: 6
    title: request ? request.title : ""

    background: Rectangle { radius: 28; color: Theme.colors.surfaceContainerHigh }

    Overlay.modal: Scrim {}

    // A popup lives on the window's overlay, outside the mirrored page: its parts mirror here.
    header: ColumnLayout {
        LayoutMirroring.enabled: I18n.rightToLeft
        spacing: 16
        AppIcon {
            objectName: "dialogIcon"
            visible: dialog.glyph !== ""
            glyph: dialog.glyph
            size: 32
            color: dialog.glyphColor
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 24
        }
        Label {
            objectName: "dialogTitle"
            text: dialog.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: dialog.glyph !== "" ? Text.AlignHCenter : Text.AlignLeft
            font.pixelSize: 22
            color: Theme.colors.onSurface
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: dialog.glyph !== "" ? 0 : 24
        }
    }

    contentItem: ScrollView {
        implicitHeight: Math.min(message.implicitHeight, 360)
        clip: true
        Label {
            id: message
            objectName: "dialogMessage"
            LayoutMirroring.enabled: I18n.rightToLeft
            width: Math.min(468, dialog.availableWidth)
            text: dialog.message
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            color: Theme.colors.onSurfaceVariant
            font.pixelSize: 14
        }
    }

    footer: RowLayout {
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            id: dismissButton
            objectName: "dismissButton"
            text: dialog.dismissText
            Accessible.name: text
            flat: true
            Material.foreground: Theme.colors.primary
            Layout.bottomMargin: 16
            KeyNavigation.right: acceptButton
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: { dialog.answer = 0; dialog.close() }
        }
        FilledButton {
            id: acceptButton
            objectName: "acceptButton"
            text: dialog.acceptText
            Accessible.name: text
            fill: dialog.destructive ? Theme.colors.error : Theme.colors.primary
            contentColor: dialog.destructive ? Theme.colors.onError : Theme.colors.onPrimary
            Layout.bottomMargin: 16
            Layout.rightMargin: 24
            KeyNavigation.left: dismissButton
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: { dialog.answer = 1; dialog.close() }
        }
    }

    onOpened: (acceptFocused ? acceptButton : dismissButton).forceActiveFocus()
    onClosed: {
        answered(answer)
        if (request) request.answer(answer)
        destroy()
    }
}
