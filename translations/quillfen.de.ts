<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>ApplicationViewer</name>
    <message>
        <source>Automatic</source>
        <translation>Automatisch</translation>
    </message>
</context>
<context>
    <name>CompressionEngine</name>
    <message>
        <source>Encoding failed</source>
        <translation>Kodierung fehlgeschlagen</translation>
    </message>
    <message>
        <source>Failed to write file</source>
        <translation>Datei konnte nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Cannot read image</source>
        <translation>Bild kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>Target size is too small to fit the image&apos;s metadata - increase the target or disable Keep Metadata</source>
        <translation>Die Zielgröße ist zu klein für die Metadaten des Bildes – erhöhen Sie das Ziel oder deaktivieren Sie „Metadaten behalten“</translation>
    </message>
    <message>
        <source>Failed to read source file</source>
        <translation>Quelldatei konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>Cannot read source file</source>
        <translation>Quelldatei kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>Failed to encode image</source>
        <translation>Bild konnte nicht kodiert werden</translation>
    </message>
    <message>
        <source>Cannot write to %1</source>
        <translation>In %1 kann nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Failed to write complete file to %1</source>
        <translation>Die Datei konnte nicht vollständig nach %1 geschrieben werden</translation>
    </message>
    <message>
        <source>Cannot create backup of %1</source>
        <translation>Von %1 kann keine Sicherung erstellt werden</translation>
    </message>
    <message>
        <source>Cannot move temp file to %1</source>
        <translation>Die temporäre Datei kann nicht nach %1 verschoben werden</translation>
    </message>
</context>
<context>
    <name>DownloadDialog</name>
    <message>
        <source>Updating</source>
        <translation>Aktualisierung</translation>
    </message>
    <message>
        <source>Downloading update...</source>
        <translation>Update wird heruntergeladen …</translation>
    </message>
    <message>
        <source>Exit and install</source>
        <translation>Beenden und installieren</translation>
    </message>
    <message>
        <source>Updating %1</source>
        <translation>%1 wird aktualisiert</translation>
    </message>
    <message>
        <source>%1 MB of %2 MB</source>
        <translation>%1 MB von %2 MB</translation>
    </message>
    <message>
        <source>Ready to install...</source>
        <translation>Bereit zur Installation …</translation>
    </message>
    <message>
        <source>Installing...</source>
        <translation>Wird installiert …</translation>
    </message>
</context>
<context>
    <name>ImageCodecs</name>
    <message>
        <source>AVIF format not supported on this system</source>
        <translation>Das AVIF-Format wird auf diesem System nicht unterstützt</translation>
    </message>
    <message>
        <source>HEIC format not supported on this system</source>
        <translation>Das HEIC-Format wird auf diesem System nicht unterstützt</translation>
    </message>
    <message>
        <source>Image too large: %1 MP (maximum %2 MP)</source>
        <translation>Bild zu groß: %1 MP (höchstens %2 MP)</translation>
    </message>
    <message>
        <source>Cannot read image</source>
        <translation>Bild kann nicht gelesen werden</translation>
    </message>
</context>
<context>
    <name>ImageSettings</name>
    <message>
        <source>Date</source>
        <translation>Datum</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>Kamera</translation>
    </message>
    <message>
        <source>GPS</source>
        <translation>GPS</translation>
    </message>
    <message>
        <source>Copyright</source>
        <translation>Copyright</translation>
    </message>
</context>
<context>
    <name>OutputSettings</name>
    <message>
        <source>Compressed by %1</source>
        <translation>Komprimiert mit %1</translation>
    </message>
</context>
<context>
    <name>ResizeSettings</name>
    <message>
        <source>Keep Original size</source>
        <translation>Originalgröße beibehalten</translation>
    </message>
    <message numerus="yes">
        <source>%npx by Width</source>
        <comment>description</comment>
        <translation>
            <numerusform>%npx Breite</numerusform>
            <numerusform>%npx Breite</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%npx by Height</source>
        <comment>description</comment>
        <translation>
            <numerusform>%npx Höhe</numerusform>
            <numerusform>%npx Höhe</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%npx by Short Side</source>
        <comment>description</comment>
        <translation>
            <numerusform>%npx kurze Seite</numerusform>
            <numerusform>%npx kurze Seite</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%npx by Long Side</source>
        <comment>description</comment>
        <translation>
            <numerusform>%npx lange Seite</numerusform>
            <numerusform>%npx lange Seite</numerusform>
        </translation>
    </message>
    <message>
        <source>%1% of original</source>
        <comment>description</comment>
        <translation>%1 % des Originals</translation>
    </message>
</context>
<context>
    <name>UpdateChecker</name>
    <message>
        <source>Download update</source>
        <comment>Action text</comment>
        <translation>Update herunterladen</translation>
    </message>
    <message>
        <source>Cancel downloading</source>
        <comment>Action text</comment>
        <translation>Herunterladen abbrechen</translation>
    </message>
    <message>
        <source>Exit and install update</source>
        <comment>Action text</comment>
        <translation>Beenden und Update installieren</translation>
    </message>
    <message>
        <source>Can&apos;t check for update: %1</source>
        <translation>Suche nach Updates nicht möglich: %1</translation>
    </message>
    <message>
        <source>Redirect refused: %1</source>
        <translation>Weiterleitung abgelehnt: %1</translation>
    </message>
    <message>
        <source>Failed to parse version information data.</source>
        <comment>Updater error message</comment>
        <translation>Die Versionsinformationen konnten nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Can&apos;t get update: %1</source>
        <translation>Update kann nicht geladen werden: %1</translation>
    </message>
    <message>
        <source>the installer address is not secure</source>
        <translation>die Adresse des Installationsprogramms ist nicht sicher</translation>
    </message>
    <message>
        <source>invalid installer file name</source>
        <translation>ungültiger Dateiname des Installationsprogramms</translation>
    </message>
    <message>
        <source>Can&apos;t open file: %1</source>
        <translation>Datei kann nicht geöffnet werden: %1</translation>
    </message>
    <message>
        <source>redirect refused</source>
        <translation>Weiterleitung abgelehnt</translation>
    </message>
    <message>
        <source>the download is incomplete (%1 of %2 bytes)</source>
        <translation>der Download ist unvollständig (%1 von %2 Bytes)</translation>
    </message>
    <message>
        <source>the download is damaged (checksum mismatch)</source>
        <translation>der Download ist beschädigt (Prüfsumme stimmt nicht)</translation>
    </message>
    <message>
        <source>Can&apos;t save the update to %1: %2</source>
        <comment>Updater error message</comment>
        <translation>Das Update kann nicht unter %1 gespeichert werden: %2</translation>
    </message>
    <message>
        <source>Installer file not found at %1. Please download the update again.</source>
        <comment>Updater error message</comment>
        <translation>Das Installationsprogramm wurde unter %1 nicht gefunden. Bitte laden Sie das Update erneut herunter.</translation>
    </message>
    <message>
        <source>Can&apos;t install update. You can run the downloaded installer manually: %1</source>
        <comment>Updater error message</comment>
        <translation>Das Update kann nicht installiert werden. Sie können das heruntergeladene Installationsprogramm selbst starten: %1</translation>
    </message>
</context>
<context>
    <name>UpdateDialog</name>
    <message>
        <source>Update available!</source>
        <translation>Update verfügbar!</translation>
    </message>
    <message>
        <source>A new version of &lt;b&gt;%appName&lt;/b&gt; is available!</source>
        <translation>Eine neue Version von &lt;b&gt;%appName&lt;/b&gt; ist verfügbar!</translation>
    </message>
    <message>
        <source>%appName &lt;b&gt;%newVersion&lt;/b&gt; is available - you have &lt;b&gt;%oldVersion&lt;/b&gt;. Would you like to download it now?</source>
        <translation>%appName &lt;b&gt;%newVersion&lt;/b&gt; ist verfügbar – Sie haben &lt;b&gt;%oldVersion&lt;/b&gt;. Möchten Sie es jetzt herunterladen?</translation>
    </message>
    <message>
        <source>Your version was released more than &lt;b&gt;%releasePeriod&lt;/b&gt; ago.</source>
        <translation>Ihre Version ist vor mehr als &lt;b&gt;%releasePeriod&lt;/b&gt; erschienen.</translation>
    </message>
    <message>
        <source>Since then, &lt;b&gt;%numUpdates&lt;/b&gt; versions have been released.</source>
        <translation>Seitdem sind &lt;b&gt;%numUpdates&lt;/b&gt; Versionen erschienen.</translation>
    </message>
    <message>
        <source>Release notes:</source>
        <translation>Versionshinweise:</translation>
    </message>
    <message>
        <source>Skip this version</source>
        <translation>Diese Version überspringen</translation>
    </message>
    <message>
        <source>Remind later</source>
        <translation>Später erinnern</translation>
    </message>
    <message>
        <source>Install update</source>
        <translation>Update installieren</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
</context>
<context>
    <name>UpdateInfoDialog</name>
    <message>
        <source>Update</source>
        <comment>noun, title of dialog about &apos;checking for updates&apos;</comment>
        <translation>Update</translation>
    </message>
    <message>
        <source>Checking for update...</source>
        <translation>Suche nach Updates …</translation>
    </message>
</context>
<context>
    <name>Updater</name>
    <message>
        <source>Failed to update</source>
        <translation>Aktualisierung fehlgeschlagen</translation>
    </message>
    <message>
        <source>You have the latest version</source>
        <translation>Sie haben die neueste Version</translation>
    </message>
</context>
</TS>
