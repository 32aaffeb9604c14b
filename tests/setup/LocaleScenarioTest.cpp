// The language of Setup.exe's messages follows the system locale. CTest runs this
// suite once per locale (LC_ALL, which Wine turns into the system locale).
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace testsupport;

namespace {

struct LocaleTexts {
    std::wstring installFirst; // kind 3, with the product name Corvia
    std::wstring net4Missing;  // kind 6
};

const std::wstring kEnglishInstallFirst = Widen(texts::ProductMissing("Corvia"));
const std::wstring kEnglishNet4 = Widen(texts::kNet4Missing);

const std::map<LCID, LocaleTexts> kTexts = {
    {1033, {kEnglishInstallFirst, kEnglishNet4}},
    // German has no text of its own for the framework.
    {1031, {L"Bitte installieren Sie die Anwendung Corvia vor der Ausführung dieses aktualisieren.", kEnglishNet4}},
    {1036,
     {L"S'il vous plaît installer l'application Corvia avant l'exécution de ce mise à jour.",
      L"Microsoft .NET Framework 4 est requis pour continuer l'installation. Microsoft .NET Framework 4 sera "
      L"installé momentanément pour que l'installation se poursuive."}},
    {1043,
     {L"Installeer de toepassing Corvia vóór de uitvoering van deze bijwerken",
      L"Microsoft .NET Framework 4 moet geïnstalleerd zijn voordat deze installatie door kan gaan. Het zal zo "
      L"starten en als dat klaar is zal deze installatie doorgaan"}},
    {1041,
     {L"このパッチを実行する前にCorviaをアプリケーションをインストールしてください。",
      L"Microsoft .NET Framework 4をインストールする必要があります。Microsoft .NET Framework "
      L"4のインストールが完了した後に再度インストールを開始してください。"}},
    {2052,
     {L"在执行前，请安装此修补程序的应用程式Corvia。",
      L"需要安装Microsoft .NET Framework v4.请先安装Microsoft .NET Framework v4."}},
    // Austrian German is not German (Germany): English.
    {3079, {kEnglishInstallFirst, kEnglishNet4}},
};

} // namespace

TEST(Locale, MessagesAreInTheSystemsLanguage)
{
    const LCID locale = GetSystemDefaultLCID();
    const auto expected = kTexts.find(locale);
    ASSERT_NE(kTexts.end(), expected) << "no texts for system locale " << locale;

    Medium update;
    update.Write(L"Patches\\Markets\\Markets.xml", Catalogue(kAbsentProduct));
    LaunchResult result = update.Run(L"");
    ASSERT_EQ(1u, result.boxes.size());
    EXPECT_EQ(expected->second.installFirst, result.boxes[0].text);

    Net4RegistryScope net4;
    ASSERT_TRUE(net4.Delete());
    Medium full;
    full.Write(L"Markets\\Markets.xml", Catalogue(kAbsentProduct));
    result = full.Run(L"/noPrereqs");
    EXPECT_EQ(-4, result.exitCode);
    ASSERT_EQ(1u, result.boxes.size());
    EXPECT_EQ(expected->second.net4Missing, result.boxes[0].text);
}
