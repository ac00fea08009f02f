import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmorin

// A filled button in the primary colour with its text in the on-primary colour, in both
// brightnesses. (Qt's Material 2 style draws highlighted text white only, which the light
// primary of the dark theme cannot carry; a light-style button draws it dark.)
Button {
    highlighted: true
    Material.theme: Theme.dark ? Material.Light : Material.Dark
    Material.foreground: Theme.dark ? Theme.colors.onPrimary : undefined
}
