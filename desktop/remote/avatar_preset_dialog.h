// The picker of the service's animated profile pictures: the server's list as a grid of covers in
// three category tabs, a preview of the selected animation, and the user's choice as a signal.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

class QButtonGroup;
class QJsonObject;
class QJsonObject;
class QLabel;
class QListWidget;
class QMovie;
class QNetworkAccessManager;
class QPushButton;

namespace pellumo::desktop {

class ApiClient;
class I18n;
struct ApiResult;

struct AvatarPreset {
    QString id;
    QString category;
    QString name;
    QString mp4_url;
    QString gif_url;
    QString cover_url;
};

// The folder of the active avatar-preset pack, set once at start-up (empty: no pack).
void setAvatarPresetPackFile(const QString& folder);

// folder/<id>/<fileName> when the pack holds it as a regular file and the id is well-formed; else empty.
[[nodiscard]] QString presetPackFile(const QString& presetId, const QString& fileName);

// The image scaled into a size x size square with corners of radius 8, at the given pixel ratio.
[[nodiscard]] QPixmap roundedPixmap(const QByteArray& bytes, int size, qreal ratio);

class AvatarPresetDialog : public QDialog {
    Q_OBJECT
public:
    AvatarPresetDialog(ApiClient& api, QUrl apiBase, const I18n& i18n, const QString& currentPresetId,
                       QWidget* parent = nullptr);
    ~AvatarPresetDialog() override;

    // After a failed change: re-enables "set" when a preset is selected and shows the text.
    void setStatus(const QString& text);

    // The presets a list holds: each is a tile with its cover, so past these the rest is left unread.
    static constexpr qsizetype kMaxPresets = 300;

    // At most kMaxPresets presets with an id, in the list's order.
    [[nodiscard]] static QList<AvatarPreset> loadPresets(const QByteArray& data);
    [[nodiscard]] static QList<AvatarPreset> loadPresets(const QJsonObject& data);

    [[nodiscard]] const QString& selectedId() const { return selectedId_; }
    [[nodiscard]] const QString& category() const { return category_; }

signals:
    void presetChosen(QString presetId);
    void uploadRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onListReply(const ApiResult& result, const QJsonObject& data);
    void setCategory(const QString& category);
    void render();
    // Asks for the covers of the tiles in view that were never asked for.
    void fetchShownCovers();
    [[nodiscard]] const AvatarPreset* presetOf(const QString& presetId) const;
    void choose(const QString& presetId);
    void showCover(const QString& presetId);
    void confirm();
    void fetchAsset(const QString& url, std::function<void(const QByteArray&)> done, const QString& localFile);
    void discardMovie();

    ApiClient& api_;
    QUrl apiBase_;
    const I18n& i18n_;
    QString currentPresetId_;
    QString selectedId_;
    QString category_ = QStringLiteral("landscape");
    QList<AvatarPreset> presets_;
    QHash<QString, QByteArray> imageCache_;
    QSet<QString> coversAsked_;  // of the tiles rendered
    QNetworkAccessManager* nam_ = nullptr;
    QButtonGroup* categoryButtons_ = nullptr;
    QListWidget* grid_ = nullptr;
    QLabel* preview_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QPushButton* setButton_ = nullptr;
    QMovie* movie_ = nullptr;
};

}  // namespace pellumo::desktop
