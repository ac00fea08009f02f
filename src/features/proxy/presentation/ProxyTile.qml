import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// One member of an outbound group: a bar marking the used member, the cleaned tag, the kind
// (with the member's own choice when it is a group) and the last delay. A long press shows the
// cleaned tag in a dialog, to be selected and copied.
ItemDelegate {
    id: tile

    required property int index
    required property string tag
    required property string name
    required property string cleanedTag
    required property string typeLabel
    required property string selectedName
    required property var delay
    required property string delayText
    required property bool used
    property color delayColor: "transparent"

    signal activated()

    objectName: "proxyTile_" + index
    padding: 4
    leftPadding: 4
    highlighted: used
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: name + ", " + typeLabel + (delayText !== "" ? ", " + delayText : "")
    Accessible.checked: used

    background: Rectangle {
        anchors.fill: parent
        anchors.margins: 4
        radius: 12
        color: tile.used ? Theme.colors.secondaryContainer
                         : tile.down || tile.hovered ? Theme.colors.surfaceContainerHigh
                                                     : "transparent"
        border.width: tile.visualFocus ? 2 : 0
        border.color: Theme.colors.primary
    }

    contentItem: RowLayout {
        spacing: 12

        Rectangle {
            objectName: "usedBar"
            Layout.preferredWidth: 6
            Layout.fillHeight: true
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            Layout.leftMargin: 4
            radius: 8
            color: tile.used ? Theme.colors.primary : "transparent"
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Label {
                Layout.fillWidth: true
                text: tile.name
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 16
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.colors.onSurface
            }
            Label {
                Layout.fillWidth: true
                text: tile.typeLabel + (tile.selectedName !== "" ? " (" + tile.selectedName + ")" : "")
                textFormat: Text.PlainText
                font.pixelSize: 12
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.colors.onSurfaceVariant
            }
        }
        Label {
            objectName: "delayText"
            visible: tile.delayText !== ""
            Layout.rightMargin: 12
            text: tile.delayText
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: tile.delayColor
        }
    }

    onClicked: tile.activated()
    onPressAndHold: showName()
    Keys.onMenuPressed: showName()

    // Made when asked for and gone when closed: a list holds many tiles.
    function showName() { (nameDialog.createObject(Overlay.overlay, { name: tile.cleanedTag }) as Dialog).open() }

    Component {
        id: nameDialog

        Dialog {
            id: dialog
            required property string name
            objectName: "nameDialog"
            anchors.centerIn: parent
            onClosed: destroy()
            modal: true
            Overlay.modal: Scrim {}
            focus: true
            width: Math.min(parent ? parent.width - 48 : 400, 400)
            standardButtons: Dialog.Close

            TextEdit {
                width: parent.width
                text: dialog.name
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                color: Theme.colors.onSurface
                font.family: Theme.fontFamily
                font.pixelSize: 16
                Accessible.name: dialog.name
            }
        }
    }
}
