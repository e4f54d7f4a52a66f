#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

class TKelDictionary;
class QWidget;

// Translates a window's texts from a dictionary when the window is created. Rules select which
// properties of which objects are translated; the English text is the key.
//
// Rule lines read "Class;Property;Flag;": Class is a class or object name (empty for any object),
// Property a property name, Flag 0 to include or 1 to exclude. Property names may be the station's
// own (Caption, Hint, Items, Columns, Title, Text) or a Qt property name: Caption stands for text, title
// and windowTitle (text of edit boxes is Text), Hint for toolTip, Items for the items of combo and list
// boxes, Columns for the column captions of grids, Title for a chart series' name; the tab texts of a
// page control are its pages' Captions.
class TKelTranslator : public QObject {
    Q_OBJECT
  public:
    explicit TKelTranslator(QObject* parent = nullptr);

    // Null once the dictionary has been destroyed: a window may outlive it.
    TKelDictionary* Dictionary() const;
    // Also makes the dictionary the process-wide current one.
    void setDictionary(TKelDictionary* dictionary);
    QStringList Settings() const { return settings_; }
    void setSettings(const QStringList& lines);

    // The window itself (with its name), then everything it holds.
    void TranslateForm(QWidget* form);
    void TranslateComponents(QObject* owner);
    void TranslateObject(QObject* object, const QString& name);
    QString TranslateValue(const QString& text) const;

    // Whether the rules select a property of an object of this class and name.
    bool Selected(const QString& className, const QString& objectName, const QString& property) const;

  private:
    struct Rule {
        QString className, property;
        int flag = 0;
    };
    bool selectedAny(const QObject* object, const QString& name, const QStringList& propertyNames) const;
    // The translation of one text of an object (a property, an item, a column caption), remembered on
    // the object; a text the translator wrote there itself is returned as it is.
    QString translateOwnText(QObject* object, const QString& slot, const QString& text) const;

    QPointer<TKelDictionary> dictionary_;
    QStringList settings_;
    std::vector<Rule> rules_;
    QSet<const QObject*> translated_;
};

// TranslateString: the translator's dictionary lookup, or the text itself without a dictionary.
QString TranslateString(const TKelTranslator* translator, const QString& text);

// The translator of a dialog: a child of the form named "Translator" that translates its captions and
// hints, and the form itself when there is a dictionary. Returns the translator.
TKelTranslator* TranslateDialog(QWidget* form, TKelDictionary* dictionary);
