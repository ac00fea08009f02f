import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmorin

// A field of the account pages: its label as placeholder and accessible name, a leading icon,
// and for a password the hidden text with an eye button that Tab reaches after the field
// (a click leaves the focus in the field).
// `description` carries the form's last message for screen readers.
OutlinedTextField {
    id: field

    property string label
    property string glyph
    property string description
    // A password field: the text is hidden unless `revealed`; the eye button asks to flip it.
    property bool password: false
    property bool revealed: false
    // False where a frame around the field draws the border (the wide sign-in layout).
    property bool outlined: true
    signal revealToggled()

    placeholderText: label
    labelStays: true
    // The icon sits at the start, the eye button at the end: swapped in right-to-left layouts.
    leftPadding: LayoutMirroring.enabled ? (password ? 48 : 12) : 48
    rightPadding: LayoutMirroring.enabled ? 48 : (password ? 48 : 12)
    echoMode: password && !revealed ? TextInput.Password : TextInput.Normal
    // A password stays on the label's side also while shown.
    horizontalAlignment: password ? startAlignment : undefined
    passwordCharacter: "•"
    background.visible: outlined
    Accessible.name: label
    Accessible.description: description

    AppIcon {
        glyph: field.glyph
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.leftMargin: 14
        color: Theme.colors.onSurfaceVariant
    }
    ToolButton {
        objectName: field.objectName + "Visibility"
        visible: field.password
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        // Reached by Tab right after its field.
        focusPolicy: Qt.TabFocus
        icon.source: "qrc:/Velmorin/assets/icons/" + (field.revealed ? "visibility_off" : "visibility") + ".svg"
        icon.color: Theme.colors.onSurfaceVariant
        display: AbstractButton.IconOnly
        Accessible.name: field.revealed ? I18n.t.auth.login.hidePassword : I18n.t.auth.login.showPassword
        onClicked: field.revealToggled()
    }
}
