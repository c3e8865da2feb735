#pragma once

#include <QString>
#include <QTemporaryDir>

// A throw-away application sandbox (app/native/assets, app/native/qm, logs, tmp, data) that
// becomes the current directory while the object lives.
class TestSandbox
{
public:
    TestSandbox();
    ~TestSandbox();
    TestSandbox(const TestSandbox&) = delete;
    TestSandbox& operator=(const TestSandbox&) = delete;

    bool isValid() const;
    QString path() const;
    QString filePath(const QString& relative) const;

    // Writes a file below the sandbox, creating its folders.
    bool writeFile(const QString& relative, const QByteArray& content);
    bool writeAsset(const QString& name, const QByteArray& content);
    // Copies the built scene documents and translations into app/native.
    bool installBuiltAssets();
    bool installBuiltTranslations();

    // The folder where the build lays out the program, its assets and translations.
    static QString builtNativeDir();

private:
    QTemporaryDir m_dir;
    QString m_previousCurrent;
};
