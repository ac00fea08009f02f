import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmorin

// A form text field that grows with its text. Return and Tab move on to the next field, as
// the keyboard's "next" action; the text runs in the direction of its own script (the layout's
// direction while empty).
//
//   CustomTextFormField { hintText: I18n.t.config.hint; inputFormatters: [s => s.trim()] }
TextArea {
    id: field

    property string hintText
    // Functions from the edited text to the text kept, applied in order on every edit.
    property var inputFormatters: []

    placeholderText: hintText
    placeholderTextColor: Theme.colors.onSurfaceVariant
    wrapMode: TextEdit.Wrap
    topPadding: 8
    bottomPadding: 8
    Accessible.name: hintText

    Keys.onReturnPressed: event => {
        event.accepted = (event.modifiers & Qt.ShiftModifier) === 0
        if (event.accepted) nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
    }
    Keys.onEnterPressed: event => {
        event.accepted = true
        nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
    }
    Keys.onTabPressed: event => {
        event.accepted = true
        nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
    }
    Keys.onBacktabPressed: event => {
        event.accepted = true
        nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
    }

    onTextChanged: {
        if (!inputFormatters || inputFormatters.length === 0) return
        let formatted = text
        for (const format of inputFormatters) formatted = format(formatted)
        if (formatted !== text) {
            const position = Math.min(cursorPosition, formatted.length)
            text = formatted
            cursorPosition = position
        }
    }
}
