import QtQuick
import QtQuick.Controls
import Velmorin

// Shown in place of the exit IP when there is no address to show; a tap runs `tap`.
Label {
    id: root

    // `text` is the replacement text; `small` picks the small body style over the small label.
    property bool small: false
    signal tap()

    elide: Text.ElideRight
    maximumLineCount: 1
    textFormat: Text.PlainText
    font.pixelSize: small ? 12 : 11
    font.weight: small ? Font.Normal : Font.Medium
    color: Theme.colors.onSurfaceVariant
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: I18n.t.proxies.ipInfoSemantics.address
    Accessible.description: text
    Accessible.onPressAction: root.tap()
    Keys.onReturnPressed: root.tap()
    Keys.onSpacePressed: root.tap()

    TapHandler {
        onTapped: root.tap()
    }

    // Only the keyboard focuses it (a tap does not): the focus is shown as the buttons show it,
    // around the text without moving it.
    background: Item {
        Rectangle {
            objectName: "unknownIpFocusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: 4
            color: "transparent"
            visible: root.activeFocus
            border.width: 2
            border.color: Theme.colors.primary
        }
    }
}
