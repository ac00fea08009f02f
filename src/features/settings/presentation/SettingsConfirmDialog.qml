import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// A confirmation of the settings page: title, a scrollable message, Cancel and a filled
// confirm button. Only the confirm button answers `confirmed`.
Dialog {
    id: dialog

    property string message
    property string confirmText
    property bool destructive: false
    signal confirmed()

    modal: true
    Overlay.modal: Scrim {}
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 516, 516)
    padding: 24
    topPadding: 16
    background: Rectangle { radius: 28; color: Theme.colors.surfaceContainerHigh }

    // A popup lives on the window's overlay, outside the mirrored page: its parts mirror here.
    header: Label {
        LayoutMirroring.enabled: I18n.rightToLeft
        text: dialog.title
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
        padding: 24
        bottomPadding: 0
        font.pixelSize: 22
        color: Theme.colors.onSurface
    }

    contentItem: Flickable {
        clip: true
        implicitHeight: Math.min(messageLabel.implicitHeight, 360)
        contentHeight: messageLabel.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Label {
            id: messageLabel
            objectName: "confirmMessage"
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
            id: cancelButton
            objectName: "confirmCancelButton"
            flat: true
            highlighted: true
            text: qsTranslate("QPlatformTheme", "Cancel")
            Accessible.name: text
            Layout.bottomMargin: 12
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: dialog.close()
        }
        FilledButton {
            objectName: "confirmButton"
            text: dialog.confirmText
            Material.background: dialog.destructive ? Theme.colors.error : undefined
            Material.foreground: dialog.destructive ? Theme.colors.onError
                                                    : (Theme.dark ? Theme.colors.onPrimary : undefined)
            Accessible.name: text
            Layout.bottomMargin: 12
            Layout.rightMargin: 16
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: {
                dialog.close()
                dialog.confirmed()
            }
        }
    }

    onOpened: cancelButton.forceActiveFocus()
}
