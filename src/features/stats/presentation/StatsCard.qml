import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// A flat card of the side bar: a title and rows, each a label view at the start and a value
// view at the end. Rows are StatsRow items placed inside.
Pane {
    id: card

    property string title
    default property alias rows: rowColumn.data

    padding: 12
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    background: Rectangle {
        radius: 12
        color: Theme.colors.surfaceContainerLow
    }

    contentItem: ColumnLayout {
        spacing: 4
        Label {
            Layout.fillWidth: true
            text: card.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 12
            color: Theme.colors.onSurfaceVariant
        }
        ColumnLayout {
            id: rowColumn
            Layout.fillWidth: true
            spacing: 2
        }
    }
}
