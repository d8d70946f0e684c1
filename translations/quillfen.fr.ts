<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>ApplicationViewer</name>
    <message>
        <source>Automatic</source>
        <translation>Automatique</translation>
    </message>
</context>
<context>
    <name>CompressionEngine</name>
    <message>
        <source>Encoding failed</source>
        <translation>Échec de l&apos;encodage</translation>
    </message>
    <message>
        <source>Failed to write file</source>
        <translation>Impossible d&apos;écrire le fichier</translation>
    </message>
    <message>
        <source>Cannot read image</source>
        <translation>Impossible de lire l&apos;image</translation>
    </message>
    <message>
        <source>Target size is too small to fit the image&apos;s metadata - increase the target or disable Keep Metadata</source>
        <translation>La taille cible est trop petite pour les métadonnées de l&apos;image – augmentez la cible ou désactivez « Conserver les métadonnées »</translation>
    </message>
    <message>
        <source>Failed to read source file</source>
        <translation>Échec de la lecture du fichier source</translation>
    </message>
    <message>
        <source>Cannot read source file</source>
        <translation>Impossible de lire le fichier source</translation>
    </message>
    <message>
        <source>Failed to encode image</source>
        <translation>Échec de l&apos;encodage de l&apos;image</translation>
    </message>
    <message>
        <source>Cannot write to %1</source>
        <translation>Impossible d&apos;écrire dans %1</translation>
    </message>
    <message>
        <source>Failed to write complete file to %1</source>
        <translation>Impossible d&apos;écrire le fichier complet dans %1</translation>
    </message>
    <message>
        <source>Cannot create backup of %1</source>
        <translation>Impossible de créer une sauvegarde de %1</translation>
    </message>
    <message>
        <source>Cannot move temp file to %1</source>
        <translation>Impossible de déplacer le fichier temporaire vers %1</translation>
    </message>
</context>
<context>
    <name>DownloadDialog</name>
    <message>
        <source>Updating</source>
        <translation>Mise à jour</translation>
    </message>
    <message>
        <source>Downloading update...</source>
        <translation>Téléchargement de la mise à jour…</translation>
    </message>
    <message>
        <source>Exit and install</source>
        <translation>Quitter et installer</translation>
    </message>
    <message>
        <source>Updating %1</source>
        <translation>Mise à jour de %1</translation>
    </message>
    <message>
        <source>%1 MB of %2 MB</source>
        <translation>%1 Mo sur %2 Mo</translation>
    </message>
    <message>
        <source>Ready to install...</source>
        <translation>Prêt à installer…</translation>
    </message>
    <message>
        <source>Installing...</source>
        <translation>Installation…</translation>
    </message>
</context>
<context>
    <name>ImageCodecs</name>
    <message>
        <source>AVIF format not supported on this system</source>
        <translation>Le format AVIF n&apos;est pas pris en charge sur ce système</translation>
    </message>
    <message>
        <source>HEIC format not supported on this system</source>
        <translation>Le format HEIC n&apos;est pas pris en charge sur ce système</translation>
    </message>
    <message>
        <source>Image too large: %1 MP (maximum %2 MP)</source>
        <translation>Image trop grande : %1 MP (maximum %2 MP)</translation>
    </message>
    <message>
        <source>Cannot read image</source>
        <translation>Impossible de lire l&apos;image</translation>
    </message>
</context>
<context>
    <name>ImageSettings</name>
    <message>
        <source>Date</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>Appareil photo</translation>
    </message>
    <message>
        <source>GPS</source>
        <translation>GPS</translation>
    </message>
    <message>
        <source>Copyright</source>
        <translation>Droits d&apos;auteur</translation>
    </message>
</context>
<context>
    <name>OutputSettings</name>
    <message>
        <source>Compressed by %1</source>
        <translation>Compressé par %1</translation>
    </message>
</context>
<context>
    <name>ResizeSettings</name>
    <message>
        <source>Keep Original size</source>
        <translation>Conserver la taille d&apos;origine</translation>
    </message>
    <message numerus="yes">
        <source>%npx by Width</source>
        <comment>description</comment>
        <translation>
            <numerusform>%n px en largeur</numerusform>
            <numerusform>%n px en largeur</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%npx by Height</source>
        <comment>description</comment>
        <translation>
            <numerusform>%n px en hauteur</numerusform>
            <numerusform>%n px en hauteur</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%npx by Short Side</source>
        <comment>description</comment>
        <translation>
            <numerusform>%n px sur le petit côté</numerusform>
            <numerusform>%n px sur le petit côté</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%npx by Long Side</source>
        <comment>description</comment>
        <translation>
            <numerusform>%n px sur le grand côté</numerusform>
            <numerusform>%n px sur le grand côté</numerusform>
        </translation>
    </message>
    <message>
        <source>%1% of original</source>
        <comment>description</comment>
        <translation>%1 % de l&apos;original</translation>
    </message>
</context>
<context>
    <name>UpdateChecker</name>
    <message>
        <source>Download update</source>
        <comment>Action text</comment>
        <translation>Télécharger la mise à jour</translation>
    </message>
    <message>
        <source>Cancel downloading</source>
        <comment>Action text</comment>
        <translation>Annuler le téléchargement</translation>
    </message>
    <message>
        <source>Exit and install update</source>
        <comment>Action text</comment>
        <translation>Quitter et installer la mise à jour</translation>
    </message>
    <message>
        <source>Can&apos;t check for update: %1</source>
        <translation>Impossible de rechercher les mises à jour : %1</translation>
    </message>
    <message>
        <source>Redirect refused: %1</source>
        <translation>Redirection refusée : %1</translation>
    </message>
    <message>
        <source>Failed to parse version information data.</source>
        <comment>Updater error message</comment>
        <translation>Impossible d&apos;analyser les informations de version.</translation>
    </message>
    <message>
        <source>Can&apos;t get update: %1</source>
        <translation>Impossible de récupérer la mise à jour : %1</translation>
    </message>
    <message>
        <source>the installer address is not secure</source>
        <translation>l&apos;adresse du programme d&apos;installation n&apos;est pas sécurisée</translation>
    </message>
    <message>
        <source>invalid installer file name</source>
        <translation>nom de fichier du programme d&apos;installation non valide</translation>
    </message>
    <message>
        <source>Can&apos;t open file: %1</source>
        <translation>Impossible d&apos;ouvrir le fichier : %1</translation>
    </message>
    <message>
        <source>redirect refused</source>
        <translation>redirection refusée</translation>
    </message>
    <message>
        <source>the download is incomplete (%1 of %2 bytes)</source>
        <translation>le téléchargement est incomplet (%1 octets sur %2)</translation>
    </message>
    <message>
        <source>the download is damaged (checksum mismatch)</source>
        <translation>le téléchargement est endommagé (somme de contrôle incorrecte)</translation>
    </message>
    <message>
        <source>Can&apos;t save the update to %1: %2</source>
        <comment>Updater error message</comment>
        <translation>Impossible d&apos;enregistrer la mise à jour dans %1 : %2</translation>
    </message>
    <message>
        <source>Installer file not found at %1. Please download the update again.</source>
        <comment>Updater error message</comment>
        <translation>Programme d&apos;installation introuvable dans %1. Veuillez télécharger la mise à jour à nouveau.</translation>
    </message>
    <message>
        <source>Can&apos;t install update. You can run the downloaded installer manually: %1</source>
        <comment>Updater error message</comment>
        <translation>Impossible d&apos;installer la mise à jour. Vous pouvez lancer vous-même le programme d&apos;installation téléchargé : %1</translation>
    </message>
</context>
<context>
    <name>UpdateDialog</name>
    <message>
        <source>Update available!</source>
        <translation>Mise à jour disponible !</translation>
    </message>
    <message>
        <source>A new version of &lt;b&gt;%appName&lt;/b&gt; is available!</source>
        <translation>Une nouvelle version de &lt;b&gt;%appName&lt;/b&gt; est disponible !</translation>
    </message>
    <message>
        <source>%appName &lt;b&gt;%newVersion&lt;/b&gt; is available - you have &lt;b&gt;%oldVersion&lt;/b&gt;. Would you like to download it now?</source>
        <translation>%appName &lt;b&gt;%newVersion&lt;/b&gt; est disponible – vous avez la version &lt;b&gt;%oldVersion&lt;/b&gt;. Voulez-vous la télécharger maintenant ?</translation>
    </message>
    <message>
        <source>Your version was released more than &lt;b&gt;%releasePeriod&lt;/b&gt; ago.</source>
        <translation>Votre version est parue il y a plus de &lt;b&gt;%releasePeriod&lt;/b&gt;.</translation>
    </message>
    <message>
        <source>Since then, &lt;b&gt;%numUpdates&lt;/b&gt; versions have been released.</source>
        <translation>Depuis, &lt;b&gt;%numUpdates&lt;/b&gt; versions sont parues.</translation>
    </message>
    <message>
        <source>Release notes:</source>
        <translation>Notes de version :</translation>
    </message>
    <message>
        <source>Skip this version</source>
        <translation>Ignorer cette version</translation>
    </message>
    <message>
        <source>Remind later</source>
        <translation>Me le rappeler plus tard</translation>
    </message>
    <message>
        <source>Install update</source>
        <translation>Installer la mise à jour</translation>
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
        <translation>Mise à jour</translation>
    </message>
    <message>
        <source>Checking for update...</source>
        <translation>Recherche de mises à jour…</translation>
    </message>
</context>
<context>
    <name>Updater</name>
    <message>
        <source>Failed to update</source>
        <translation>Échec de la mise à jour</translation>
    </message>
    <message>
        <source>You have the latest version</source>
        <translation>Vous avez la dernière version</translation>
    </message>
</context>
</TS>
