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
