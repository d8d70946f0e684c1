import QtQuick.Controls

// Stand-in for the application's check box in a tree that lacks it.
CheckBox {}
