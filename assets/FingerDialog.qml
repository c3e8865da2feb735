import QtQuick
import QtQuick.Controls

// A dialog whose standard buttons a finger can hit: each at least 48 logical pixels each way,
// as every other control of the player. The style sizes them for a mouse.
Dialog {
    id: dialog
    readonly property int fingerSize: 48

    function fitButtons() {
        var box = dialog.footer
        if (!box || !box.contentChildren)
            return
        for (var i = 0; i < box.contentChildren.length; ++i) {
            var button = box.contentChildren[i]
            if (button.implicitHeight < fingerSize)
                button.implicitHeight = fingerSize
            if (button.implicitWidth < fingerSize)
                button.implicitWidth = fingerSize
        }
    }

    onAboutToShow: fitButtons()

    // Whether the keyboard is on something inside the dialog.
    function holdsFocus() {
        var item = contentItem.Window.activeFocusItem
        for (; item; item = item.parent) {
            if (item === contentItem || item === footer)
                return true
        }
        return false
    }

    // Where nothing inside took the keyboard, the button that changes least has it, so that
    // Enter and Space answer the dialog.
    onOpened: {
        if (holdsFocus())
            return
        var button = standardButton(Dialog.No) || standardButton(Dialog.Cancel) || standardButton(Dialog.Close)
                || standardButton(Dialog.Ok)
        if (button)
            button.forceActiveFocus(Qt.TabFocusReason)
    }
}
