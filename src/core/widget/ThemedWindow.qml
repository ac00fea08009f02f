import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmorin

// An application window in the current theme: the Material style fed from the colour scheme,
// the page background and the theme's font family. Filled buttons are FilledButton.
ApplicationWindow {
    Material.theme: Theme.materialTheme
    Material.primary: Theme.materialPrimary
    Material.accent: Theme.materialAccent
    Material.background: Theme.materialBackground
    Material.foreground: Theme.materialForeground
    color: Theme.pageBackground
    font.family: Theme.fontFamily
    // Sentence case on buttons and tabs, as the rest of the design.
    font.capitalization: Font.MixedCase
}
