import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import Velmorin

// A filled button: `fill` (the primary colour unless set) with its text and icon in
// `contentColor` (the on-primary colour), in every theme and also after the theme changed while
// running. The style's own highlighted colours pick the text colour by their rules, not by the
// fill.
Button {
    id: control

    property color fill: Theme.colors.primary
    property color contentColor: Theme.colors.onPrimary

    Material.background: fill

    // The style's focus shade barely shows on the fill: a ring around the fill marks the
    // keyboard focus.
    Rectangle {
        objectName: "filledButtonFocusRing"
        visible: control.visualFocus
        x: control.leftInset - 3
        y: control.topInset - 3
        width: control.width - control.leftInset - control.rightInset + 6
        height: control.height - control.topInset - control.bottomInset + 6
        // The style's background is a rounded rectangle; another background counts as square.
        radius: ((control.background as Rectangle)?.radius ?? 0) + 3
        color: "transparent"
        border.width: 2
        border.color: control.fill
    }

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.enabled ? control.contentColor : control.Material.hintTextColor
    }
}
