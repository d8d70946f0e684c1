<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>main</name>
    <message><source>Preset:</source><translation>Vorlage:</translation></message>
    <message><source>Custom</source><translation>Benutzerdefiniert</translation></message>
</context>
<context>
    <name>SettingsDialog</name>
    <message><source>Settings</source><translation>Einstellungen</translation></message>
    <message><source>General</source><translation>Allgemein</translation></message>
</context>
</TS>
