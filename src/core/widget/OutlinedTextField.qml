import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmorin

// A one-line text field drawn with an outline (primary while it has the focus); `dense`
// makes it lower. With `labelStays` the placeholder is the field's label: once the field holds
// text it stays above the text in a small size.
TextField {
    id: field

    property bool dense: false
    property bool labelStays: false
    readonly property bool labelShown: labelStays && text !== "" && placeholderText !== ""
    // The interface language's start side, as the alignment that this field's mirroring turns
    // into it.
    readonly property int startAlignment: I18n.rightToLeft !== LayoutMirroring.enabled
                                          ? TextInput.AlignRight : TextInput.AlignLeft

    leftPadding: 12
    rightPadding: 12
    topPadding: labelShown ? (dense ? 18 : 22) : dense ? 8 : 14
    bottomPadding: labelShown ? (dense ? 2 : 6) : dense ? 8 : 14
    placeholderTextColor: Theme.colors.onSurfaceVariant
    selectByMouse: true
    // Hidden text (dots) has no direction of its own and would follow the typed letters (a Latin
    // password to the left): it starts on the interface language's side, where the label does.
    horizontalAlignment: echoMode === TextInput.Normal ? undefined : field.startAlignment

    Label {
        objectName: "stayingLabel"
        visible: field.labelShown
        text: field.placeholderText
        font.pixelSize: 11
        color: field.activeFocus ? Theme.colors.primary : Theme.colors.onSurfaceVariant
        elide: Text.ElideRight
        // Anchors follow the mirrored layout: the start side is the right one in right-to-left.
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: LayoutMirroring.enabled ? field.rightPadding : field.leftPadding
        anchors.rightMargin: LayoutMirroring.enabled ? field.leftPadding : field.rightPadding
        y: field.dense ? 3 : 5
        Accessible.ignored: true
    }

    background: Rectangle {
        implicitHeight: field.dense ? 40 : 52
        radius: 4
        color: "transparent"
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Theme.colors.primary : Theme.colors.outline
    }
}
