<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About %1</source>
        <translation>Über %1</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
</context>
<context>
    <name>ApplicationViewer</name>
    <message>
        <source>Automatic</source>
        <translation>Automatisch</translation>
    </message>
</context>
<context>
    <name>BeforeAfterView</name>
    <message>
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>Compressed</source>
        <translation>Komprimiert</translation>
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
    <message>
        <source>Cannot write to %1: another program is writing it</source>
        <translation>In %1 kann nicht geschrieben werden: Ein anderes Programm schreibt gerade in die Datei</translation>
    </message>
    <message>
        <source>Finished file for %1 is incomplete or unreadable</source>
        <translation>Die fertige Datei für %1 ist unvollständig oder nicht lesbar</translation>
    </message>
    <message>
        <source>Failed to write metadata to %1</source>
        <translation>Die Metadaten konnten nicht in %1 geschrieben werden</translation>
    </message>
    <message>
        <source>%1 was changed while it was being compressed; the new version was left untouched</source>
        <translation>%1 wurde während der Komprimierung geändert; die neue Fassung wurde nicht angetastet</translation>
    </message>
    <message>
        <source>Cannot create backup of %1; the file that was there is now %2</source>
        <translation>Von %1 kann keine Sicherung erstellt werden; die bisherige Datei ist jetzt %2</translation>
    </message>
    <message>
        <source>Cannot move temp file to %1; the original is now %2</source>
        <translation>Die temporäre Datei kann nicht nach %1 verschoben werden; das Original ist jetzt %2</translation>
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
    <message>
        <source>Image data is incomplete or damaged</source>
        <translation>Die Bilddaten sind unvollständig oder beschädigt</translation>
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
    <name>SettingsDialog</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Erweitert</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Output Folder</source>
        <translation>Zielordner</translation>
    </message>
    <message>
        <source>Save to source folder</source>
        <translation>Im Quellordner speichern</translation>
    </message>
    <message>
        <source>Overwrite existing files</source>
        <translation>Vorhandene Dateien überschreiben</translation>
    </message>
    <message>
        <source>Show live preview</source>
        <translation>Live-Vorschau anzeigen</translation>
    </message>
    <message>
        <source>Metadata</source>
        <translation>Metadaten</translation>
    </message>
    <message>
        <source>Keep metadata</source>
        <translation>Metadaten behalten</translation>
    </message>
    <message>
        <source>Date / Time</source>
        <translation>Datum / Uhrzeit</translation>
    </message>
    <message>
        <source>Camera / Lens</source>
        <translation>Kamera / Objektiv</translation>
    </message>
    <message>
        <source>GPS location</source>
        <translation>GPS-Standort</translation>
    </message>
    <message>
        <source>Copyright</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <source>Optimisation level</source>
        <translation>Optimierungsstufe</translation>
    </message>
    <message>
        <source>Controls PNG post-optimization (Zopfli iterations). Higher levels produce smaller files but take longer.</source>
        <translation>Steuert die PNG-Nachoptimierung (Zopfli-Durchläufe). Höhere Stufen ergeben kleinere Dateien, dauern aber länger.</translation>
    </message>
    <message>
        <source>Fast</source>
        <translation>Schnell</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Extra</source>
        <translation>Extra</translation>
    </message>
    <message>
        <source>Insane</source>
        <translation>Extrem</translation>
    </message>
    <message>
        <source>Color profiles</source>
        <translation>Farbprofile</translation>
    </message>
    <message>
        <source>Strip color profiles (ICC)</source>
        <translation>Farbprofile entfernen (ICC)</translation>
    </message>
    <message>
        <source>Removes embedded ICC color profiles from all output files. Reduces file size. Recommended for web use.</source>
        <translation>Entfernt eingebettete ICC-Farbprofile aus allen Ausgabedateien. Verkleinert die Dateien. Empfohlen für die Verwendung im Web.</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>Ausgabe</translation>
    </message>
    <message>
        <source>Keep folder structure</source>
        <translation>Ordnerstruktur beibehalten</translation>
    </message>
    <message>
        <source>Root folder:</source>
        <translation>Stammordner:</translation>
    </message>
    <message>
        <source>Watch Folder</source>
        <translation>Überwachter Ordner</translation>
    </message>
    <message>
        <source>Auto-compress new files</source>
        <translation>Neue Dateien automatisch komprimieren</translation>
    </message>
    <message>
        <source>Not set</source>
        <translation>Nicht festgelegt</translation>
    </message>
    <message>
        <source>Auto-compressed: %1 files</source>
        <translation>Automatisch komprimiert: %1 Dateien</translation>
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
    <message>
        <source>the update information is larger than %1</source>
        <translation>die Update-Informationen sind größer als %1</translation>
    </message>
    <message>
        <source>the server stopped responding (nothing received for %1 s)</source>
        <translation>der Server antwortet nicht mehr (seit %1 s nichts empfangen)</translation>
    </message>
    <message>
        <source>the server sent more than the announced %1 bytes</source>
        <translation>der Server hat mehr als die angekündigten %1 Bytes gesendet</translation>
    </message>
    <message>
        <source>the download cannot be verified (no size announced and no checksum)</source>
        <translation>der Download kann nicht geprüft werden (keine Größe angekündigt und keine Prüfsumme)</translation>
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
    <message numerus="yes">
        <source>%n year</source>
        <comment>release period</comment>
        <translation>
            <numerusform>%n Jahr</numerusform>
            <numerusform>%n Jahren</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n years</source>
        <comment>release period</comment>
        <translation>
            <numerusform>%n Jahr</numerusform>
            <numerusform>%n Jahren</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n month</source>
        <comment>release period</comment>
        <translation>
            <numerusform>%n Monat</numerusform>
            <numerusform>%n Monaten</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n months</source>
        <comment>release period</comment>
        <translation>
            <numerusform>%n Monat</numerusform>
            <numerusform>%n Monaten</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n day</source>
        <comment>release period</comment>
        <translation>
            <numerusform>%n Tag</numerusform>
            <numerusform>%n Tagen</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n days</source>
        <comment>release period</comment>
        <translation>
            <numerusform>%n Tag</numerusform>
            <numerusform>%n Tagen</numerusform>
        </translation>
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
<context>
    <name>main</name>
    <message>
        <source>Drop images here
or click Add Files</source>
        <translation>Bilder hier ablegen
oder auf „Dateien hinzufügen“ klicken</translation>
    </message>
    <message>
        <source>Select Images</source>
        <translation>Bilder auswählen</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Bilder</translation>
    </message>
    <message>
        <source>Remove Selected</source>
        <translation>Auswahl entfernen</translation>
    </message>
    <message numerus="yes">
        <source>Remove %n selected image(s)?</source>
        <translation>
            <numerusform>%n ausgewähltes Bild entfernen?</numerusform>
            <numerusform>%n ausgewählte Bilder entfernen?</numerusform>
        </translation>
    </message>
    <message>
        <source>Clear All</source>
        <translation>Alle entfernen</translation>
    </message>
    <message numerus="yes">
        <source>Remove all %n image(s)?</source>
        <translation>
            <numerusform>%n Bild entfernen?</numerusform>
            <numerusform>Alle %n Bilder entfernen?</numerusform>
        </translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Add Files...</source>
        <translation>&amp;Dateien hinzufügen …</translation>
    </message>
    <message>
        <source>Compress &amp;Selected</source>
        <translation>&amp;Ausgewählte komprimieren</translation>
    </message>
    <message>
        <source>&amp;Compress All</source>
        <translation>Alle &amp;komprimieren</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>&amp;Alle auswählen</translation>
    </message>
    <message>
        <source>&amp;Remove Selected</source>
        <translation>Auswahl &amp;entfernen</translation>
    </message>
    <message>
        <source>C&amp;lear All</source>
        <translation>Alle ent&amp;fernen</translation>
    </message>
    <message>
        <source>&amp;Settings...</source>
        <translation>Ein&amp;stellungen …</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>Check for &amp;Updates...</source>
        <translation>Nach &amp;Updates suchen …</translation>
    </message>
    <message>
        <source>&amp;About %1</source>
        <translation>Ü&amp;ber %1</translation>
    </message>
    <message>
        <source>Add Files</source>
        <translation>Dateien hinzufügen</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Search...</source>
        <translation>Suchen …</translation>
    </message>
    <message>
        <source>No Sort</source>
        <translation>Unsortiert</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message numerus="yes">
        <source>%n image(s)</source>
        <translation>
            <numerusform>%n Bild</numerusform>
            <numerusform>%n Bilder</numerusform>
        </translation>
    </message>
    <message>
        <source>Compress Selected (%1)</source>
        <translation>Auswahl komprimieren (%1)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Compress All</source>
        <translation>Alle komprimieren</translation>
    </message>
    <message numerus="yes">
        <source>%1 image(s)</source>
        <translation>
            <numerusform>%1 Bild</numerusform>
            <numerusform>%1 Bilder</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 selected - %2</source>
        <translation>%1 ausgewählt – %2</translation>
    </message>
    <message>
        <source>Total saved since install: %1</source>
        <translation>Seit der Installation insgesamt gespart: %1</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>Fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Pending: %1</source>
        <translation>Ausstehend: %1</translation>
    </message>
    <message>
        <source>Drop images here</source>
        <translation>Bilder hier ablegen</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>Compressed</source>
        <translation>Komprimiert</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Vorschau</translation>
    </message>
    <message>
        <source>Already compressed - showing the actual result</source>
        <translation>Bereits komprimiert – das tatsächliche Ergebnis wird gezeigt</translation>
    </message>
    <message>
        <source>Open in separate window (Space)</source>
        <translation>In eigenem Fenster öffnen (Leertaste)</translation>
    </message>
    <message>
        <source>Same as source</source>
        <translation>Wie Quelldatei</translation>
    </message>
    <message>
        <source>%1 (not available)</source>
        <translation>%1 (nicht verfügbar)</translation>
    </message>
    <message>
        <source>Compression</source>
        <translation>Komprimierung</translation>
    </message>
    <message>
        <source>Preset:</source>
        <translation>Vorlage:</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>Benutzerdefiniert</translation>
    </message>
    <message>
        <source>Format:</source>
        <translation>Format:</translation>
    </message>
    <message>
        <source>AVIF: some metadata fields may not survive conversion</source>
        <translation>AVIF: Einige Metadatenfelder gehen bei der Umwandlung möglicherweise verloren</translation>
    </message>
    <message>
        <source>WebP: some metadata fields may not survive conversion</source>
        <translation>WebP: Einige Metadatenfelder gehen bei der Umwandlung möglicherweise verloren</translation>
    </message>
    <message>
        <source>Mode:</source>
        <translation>Modus:</translation>
    </message>
    <message>
        <source>Auto (Quality)</source>
        <translation>Automatisch (Qualität)</translation>
    </message>
    <message>
        <source>Lossless</source>
        <translation>Verlustfrei</translation>
    </message>
    <message>
        <source>Target Size</source>
        <translation>Zielgröße</translation>
    </message>
    <message>
        <source>Reduce to %</source>
        <translation>Auf % verkleinern</translation>
    </message>
    <message>
        <source>Smart (looks identical)</source>
        <translation>Smart (sieht identisch aus)</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Qualität:</translation>
    </message>
    <message>
        <source>Target:</source>
        <translation>Ziel:</translation>
    </message>
    <message>
        <source>Reduce to:</source>
        <translation>Verkleinern auf:</translation>
    </message>
    <message>
        <source>Automatically finds the smallest size that still looks identical to the original. Nothing to set.</source>
        <translation>Findet automatisch die kleinste Größe, die noch genauso aussieht wie das Original. Nichts einzustellen.</translation>
    </message>
    <message>
        <source>Optimization:</source>
        <translation>Optimierung:</translation>
    </message>
    <message>
        <source>Fast</source>
        <translation>Schnell</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Extra</source>
        <translation>Extra</translation>
    </message>
    <message>
        <source>Insane</source>
        <translation>Extrem</translation>
    </message>
    <message>
        <source>Resize</source>
        <translation>Größe ändern</translation>
    </message>
    <message>
        <source>Enable resize</source>
        <translation>Bildgröße ändern</translation>
    </message>
    <message>
        <source>By Width</source>
        <translation>Nach Breite</translation>
    </message>
    <message>
        <source>By Height</source>
        <translation>Nach Höhe</translation>
    </message>
    <message>
        <source>Short Side</source>
        <translation>Kurze Seite</translation>
    </message>
    <message>
        <source>Long Side</source>
        <translation>Lange Seite</translation>
    </message>
    <message>
        <source>Percent</source>
        <translation>Prozent</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>Ausgabe</translation>
    </message>
    <message>
        <source>Save to source folder</source>
        <translation>Im Quellordner speichern</translation>
    </message>
    <message>
        <source>Overwrite existing</source>
        <translation>Vorhandene überschreiben</translation>
    </message>
    <message>
        <source>~%1 s</source>
        <translation>~%1 s</translation>
    </message>
    <message>
        <source>~%1 min</source>
        <translation>~%1 min</translation>
    </message>
    <message>
        <source>~%1 h</source>
        <translation>~%1 h</translation>
    </message>
    <message>
        <source>~%1 h %2 min</source>
        <translation>~%1 h %2 min</translation>
    </message>
    <message>
        <source>saved %1 (-%2%)</source>
        <translation>%1 gespart (-%2 %)</translation>
    </message>
    <message>
        <source>Ready: %1</source>
        <translation>Bereit: %1</translation>
    </message>
    <message>
        <source> (-%1%)</source>
        <translation> (-%1 %)</translation>
    </message>
    <message>
        <source>Done: %1</source>
        <translation>Fertig: %1</translation>
    </message>
    <message>
        <source>up to -%1%</source>
        <translation>bis zu -%1 %</translation>
    </message>
    <message>
        <source>Compressing %1 of %2</source>
        <translation>%1 von %2 wird komprimiert</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>noch %1</translation>
    </message>
    <message>
        <source>Web</source>
        <translation>Web</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>Social</source>
        <translation>Soziale Medien</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Archiv</translation>
    </message>
    <message>
        <source>%1% of original</source>
        <translation>%1 % des Originals</translation>
    </message>
</context>
</TS>
