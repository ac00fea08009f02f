import QtQuick
import QtQuick.Controls
import Velmorin
import VelmorinPreview

// The window of the chat preview debug switch (VELMORIN_PREVIEW=chat).
ThemedWindow {
    width: 480
    height: 720
    visible: true
    title: "Preview chat"

    ChatwootChat {
        anchors.fill: parent
        header: NestedAppBar { title: I18n.t.support.title }
        onChatError: (type, cause) => console.info("chat error", type, cause)
    }

    AppOverlay { shell: true }
}
