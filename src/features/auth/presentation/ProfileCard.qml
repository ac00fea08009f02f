import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// One card of the profile page.
Pane {
    padding: 16
    Layout.fillWidth: true
    background: Rectangle { radius: 12; color: Theme.colors.surfaceContainer }
}
