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
}
