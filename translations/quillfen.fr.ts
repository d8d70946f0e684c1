<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About %1</source>
        <translation>À propos de %1</translation>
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
        <translation>Automatique</translation>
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
        <translation>Compressé</translation>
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
    <message>
        <source>Cannot write to %1: another program is writing it</source>
        <translation>Impossible d&apos;écrire dans %1 : un autre programme est en train d&apos;y écrire</translation>
    </message>
    <message>
        <source>Finished file for %1 is incomplete or unreadable</source>
        <translation>Le fichier terminé pour %1 est incomplet ou illisible</translation>
    </message>
    <message>
        <source>Failed to write metadata to %1</source>
        <translation>Impossible d&apos;écrire les métadonnées dans %1</translation>
    </message>
    <message>
        <source>%1 was changed while it was being compressed; the new version was left untouched</source>
        <translation>%1 a été modifié pendant la compression ; la nouvelle version a été laissée intacte</translation>
    </message>
    <message>
        <source>Cannot create backup of %1; the file that was there is now %2</source>
        <translation>Impossible de créer une sauvegarde de %1 ; le fichier qui s&apos;y trouvait est maintenant %2</translation>
    </message>
    <message>
        <source>Cannot move temp file to %1; the original is now %2</source>
        <translation>Impossible de déplacer le fichier temporaire vers %1 ; l&apos;original est maintenant %2</translation>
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
    <message>
        <source>Image data is incomplete or damaged</source>
        <translation>Les données de l&apos;image sont incomplètes ou endommagées</translation>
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
    <name>SettingsDialog</name>
    <message>
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Général</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avancé</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Langue</translation>
    </message>
    <message>
        <source>Output Folder</source>
        <translation>Dossier de sortie</translation>
    </message>
    <message>
        <source>Save to source folder</source>
        <translation>Enregistrer dans le dossier source</translation>
    </message>
    <message>
        <source>Overwrite existing files</source>
        <translation>Écraser les fichiers existants</translation>
    </message>
    <message>
        <source>Show live preview</source>
        <translation>Afficher l&apos;aperçu en direct</translation>
    </message>
    <message>
        <source>Metadata</source>
        <translation>Métadonnées</translation>
    </message>
    <message>
        <source>Keep metadata</source>
        <translation>Conserver les métadonnées</translation>
    </message>
    <message>
        <source>Date / Time</source>
        <translation>Date / heure</translation>
    </message>
    <message>
        <source>Camera / Lens</source>
        <translation>Appareil / objectif</translation>
    </message>
    <message>
        <source>GPS location</source>
        <translation>Position GPS</translation>
    </message>
    <message>
        <source>Copyright</source>
        <translation>Droits d&apos;auteur</translation>
    </message>
    <message>
        <source>Optimisation level</source>
        <translation>Niveau d&apos;optimisation</translation>
    </message>
    <message>
        <source>Controls PNG post-optimization (Zopfli iterations). Higher levels produce smaller files but take longer.</source>
        <translation>Règle la post-optimisation PNG (itérations Zopfli). Les niveaux élevés donnent des fichiers plus petits mais prennent plus de temps.</translation>
    </message>
    <message>
        <source>Fast</source>
        <translation>Rapide</translation>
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
        <translation>Extrême</translation>
    </message>
    <message>
        <source>Color profiles</source>
        <translation>Profils de couleur</translation>
    </message>
    <message>
        <source>Strip color profiles (ICC)</source>
        <translation>Supprimer les profils de couleur (ICC)</translation>
    </message>
    <message>
        <source>Removes embedded ICC color profiles from all output files. Reduces file size. Recommended for web use.</source>
        <translation>Supprime les profils de couleur ICC intégrés de tous les fichiers produits. Réduit la taille des fichiers. Recommandé pour le Web.</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>Sortie</translation>
    </message>
    <message>
        <source>Keep folder structure</source>
        <translation>Conserver la structure des dossiers</translation>
    </message>
    <message>
        <source>Root folder:</source>
        <translation>Dossier racine :</translation>
    </message>
    <message>
        <source>Watch Folder</source>
        <translation>Dossier surveillé</translation>
    </message>
    <message>
        <source>Auto-compress new files</source>
        <translation>Compresser automatiquement les nouveaux fichiers</translation>
    </message>
    <message>
        <source>Not set</source>
        <translation>Non défini</translation>
    </message>
    <message>
        <source>Auto-compressed: %1 files</source>
        <translation>Compressés automatiquement : %1 fichiers</translation>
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
    <message>
        <source>the update information is larger than %1</source>
        <translation>les informations de mise à jour dépassent %1</translation>
    </message>
    <message>
        <source>the server stopped responding (nothing received for %1 s)</source>
        <translation>le serveur ne répond plus (rien reçu depuis %1 s)</translation>
    </message>
    <message>
        <source>the server sent more than the announced %1 bytes</source>
        <translation>le serveur a envoyé plus que les %1 octets annoncés</translation>
    </message>
    <message>
        <source>the download cannot be verified (no size announced and no checksum)</source>
        <translation>le téléchargement ne peut pas être vérifié (ni taille annoncée ni somme de contrôle)</translation>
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
    <message numerus="yes">
        <source>%n year</source>
        <comment>release period</comment>
        <translation>
            <numerusform>%n an</numerusform>
            <numerusform>%n ans</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n years</source>
        <comment>release period</comment>
        <translation>
            <numerusform>%n an</numerusform>
            <numerusform>%n ans</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n month</source>
        <comment>release period</comment>
        <translation>
            <numerusform>%n mois</numerusform>
            <numerusform>%n mois</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n months</source>
        <comment>release period</comment>
        <translation>
            <numerusform>%n mois</numerusform>
            <numerusform>%n mois</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n day</source>
        <comment>release period</comment>
        <translation>
            <numerusform>%n jour</numerusform>
            <numerusform>%n jours</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n days</source>
        <comment>release period</comment>
        <translation>
            <numerusform>%n jour</numerusform>
            <numerusform>%n jours</numerusform>
        </translation>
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
<context>
    <name>main</name>
    <message>
        <source>Drop images here
or click Add Files</source>
        <translation>Déposez des images ici
ou cliquez sur « Ajouter des fichiers »</translation>
    </message>
    <message>
        <source>Select Images</source>
        <translation>Sélectionner des images</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Images</translation>
    </message>
    <message>
        <source>Remove Selected</source>
        <translation>Retirer la sélection</translation>
    </message>
    <message numerus="yes">
        <source>Remove %n selected image(s)?</source>
        <translation>
            <numerusform>Retirer %n image sélectionnée ?</numerusform>
            <numerusform>Retirer %n images sélectionnées ?</numerusform>
        </translation>
    </message>
    <message>
        <source>Clear All</source>
        <translation>Tout retirer</translation>
    </message>
    <message numerus="yes">
        <source>Remove all %n image(s)?</source>
        <translation>
            <numerusform>Retirer %n image ?</numerusform>
            <numerusform>Retirer les %n images ?</numerusform>
        </translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <source>&amp;Add Files...</source>
        <translation>&amp;Ajouter des fichiers…</translation>
    </message>
    <message>
        <source>Compress &amp;Selected</source>
        <translation>Compresser la &amp;sélection</translation>
    </message>
    <message>
        <source>&amp;Compress All</source>
        <translation>&amp;Tout compresser</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Édition</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>Tout &amp;sélectionner</translation>
    </message>
    <message>
        <source>&amp;Remove Selected</source>
        <translation>&amp;Retirer la sélection</translation>
    </message>
    <message>
        <source>C&amp;lear All</source>
        <translation>Tout re&amp;tirer</translation>
    </message>
    <message>
        <source>&amp;Settings...</source>
        <translation>&amp;Paramètres…</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Aide</translation>
    </message>
    <message>
        <source>Check for &amp;Updates...</source>
        <translation>Rechercher des &amp;mises à jour…</translation>
    </message>
    <message>
        <source>&amp;About %1</source>
        <translation>À &amp;propos de %1</translation>
    </message>
    <message>
        <source>Add Files</source>
        <translation>Ajouter des fichiers</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Retirer</translation>
    </message>
    <message>
        <source>Search...</source>
        <translation>Rechercher…</translation>
    </message>
    <message>
        <source>No Sort</source>
        <translation>Sans tri</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Taille</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>État</translation>
    </message>
    <message numerus="yes">
        <source>%n image(s)</source>
        <translation>
            <numerusform>%n image</numerusform>
            <numerusform>%n images</numerusform>
        </translation>
    </message>
    <message>
        <source>Compress Selected (%1)</source>
        <translation>Compresser la sélection (%1)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Compress All</source>
        <translation>Tout compresser</translation>
    </message>
    <message numerus="yes">
        <source>%1 image(s)</source>
        <translation>
            <numerusform>%1 image</numerusform>
            <numerusform>%1 images</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 selected - %2</source>
        <translation>Sélection : %1 – %2</translation>
    </message>
    <message>
        <source>Total saved since install: %1</source>
        <translation>Économisé au total depuis l&apos;installation : %1</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>Échecs : %1</translation>
    </message>
    <message>
        <source>Pending: %1</source>
        <translation>En attente : %1</translation>
    </message>
    <message>
        <source>Drop images here</source>
        <translation>Déposez les images ici</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>Compressed</source>
        <translation>Compressé</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Aperçu</translation>
    </message>
    <message>
        <source>Already compressed - showing the actual result</source>
        <translation>Déjà compressé – le résultat réel est affiché</translation>
    </message>
    <message>
        <source>Open in separate window (Space)</source>
        <translation>Ouvrir dans une fenêtre séparée (Espace)</translation>
    </message>
    <message>
        <source>Same as source</source>
        <translation>Comme la source</translation>
    </message>
    <message>
        <source>%1 (not available)</source>
        <translation>%1 (non disponible)</translation>
    </message>
    <message>
        <source>Compression</source>
        <translation>Compression</translation>
    </message>
    <message>
        <source>Preset:</source>
        <translation>Préréglage :</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>Personnalisé</translation>
    </message>
    <message>
        <source>Format:</source>
        <translation>Format :</translation>
    </message>
    <message>
        <source>AVIF: some metadata fields may not survive conversion</source>
        <translation>AVIF : certains champs de métadonnées peuvent être perdus lors de la conversion</translation>
    </message>
    <message>
        <source>WebP: some metadata fields may not survive conversion</source>
        <translation>WebP : certains champs de métadonnées peuvent être perdus lors de la conversion</translation>
    </message>
    <message>
        <source>Mode:</source>
        <translation>Mode :</translation>
    </message>
    <message>
        <source>Auto (Quality)</source>
        <translation>Auto (qualité)</translation>
    </message>
    <message>
        <source>Lossless</source>
        <translation>Sans perte</translation>
    </message>
    <message>
        <source>Target Size</source>
        <translation>Taille cible</translation>
    </message>
    <message>
        <source>Reduce to %</source>
        <translation>Réduire à %</translation>
    </message>
    <message>
        <source>Smart (looks identical)</source>
        <translation>Intelligent (aspect identique)</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Qualité :</translation>
    </message>
    <message>
        <source>Target:</source>
        <translation>Cible :</translation>
    </message>
    <message>
        <source>Reduce to:</source>
        <translation>Réduire à :</translation>
    </message>
    <message>
        <source>Automatically finds the smallest size that still looks identical to the original. Nothing to set.</source>
        <translation>Trouve automatiquement la plus petite taille dont l&apos;aspect reste identique à l&apos;original. Rien à régler.</translation>
    </message>
    <message>
        <source>Optimization:</source>
        <translation>Optimisation :</translation>
    </message>
    <message>
        <source>Fast</source>
        <translation>Rapide</translation>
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
        <translation>Extrême</translation>
    </message>
    <message>
        <source>Resize</source>
        <translation>Redimensionner</translation>
    </message>
    <message>
        <source>Enable resize</source>
        <translation>Activer le redimensionnement</translation>
    </message>
    <message>
        <source>By Width</source>
        <translation>Par largeur</translation>
    </message>
    <message>
        <source>By Height</source>
        <translation>Par hauteur</translation>
    </message>
    <message>
        <source>Short Side</source>
        <translation>Petit côté</translation>
    </message>
    <message>
        <source>Long Side</source>
        <translation>Grand côté</translation>
    </message>
    <message>
        <source>Percent</source>
        <translation>Pourcentage</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>Sortie</translation>
    </message>
    <message>
        <source>Save to source folder</source>
        <translation>Enregistrer dans le dossier source</translation>
    </message>
    <message>
        <source>Overwrite existing</source>
        <translation>Écraser les existants</translation>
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
        <translation>%1 économisés (-%2 %)</translation>
    </message>
    <message>
        <source>Ready: %1</source>
        <translation>Prêtes : %1</translation>
    </message>
    <message>
        <source> (-%1%)</source>
        <translation> (-%1 %)</translation>
    </message>
    <message>
        <source>Done: %1</source>
        <translation>Terminées : %1</translation>
    </message>
    <message>
        <source>up to -%1%</source>
        <translation>jusqu&apos;à -%1 %</translation>
    </message>
    <message>
        <source>Compressing %1 of %2</source>
        <translation>Compression de %1 sur %2</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>encore %1</translation>
    </message>
    <message>
        <source>Web</source>
        <translation>Web</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>Social</source>
        <translation>Réseaux sociaux</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Archive</translation>
    </message>
    <message>
        <source>%1% of original</source>
        <translation>%1 % de l&apos;original</translation>
    </message>
</context>
</TS>
