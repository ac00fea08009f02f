import QtQuick
import QtQuick.Controls
import Velmorin

// An exit-IP address on one line, always left to right; a long press runs `longPress` (the
// callers refresh).
Label {
    id: root

    property string ip
    signal longPress()

    text: ip
    elide: Text.ElideRight
    maximumLineCount: 1
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignLeft
    LayoutMirroring.enabled: false
    font.family: Theme.fontFamily
    font.pixelSize: 11
    font.weight: Font.Medium
    color: Theme.colors.onSurface

    Accessible.role: Accessible.StaticText
    Accessible.name: I18n.t.proxies.ipInfoSemantics.address
    Accessible.description: ip

    TapHandler {
        onLongPressed: root.longPress()
    }
}
