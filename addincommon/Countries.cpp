/*
 * Holds two fixed tables of dialling codes and the search over the first one. The flag table ties
 * a command number to a label, a dialling code and a bitmap number; LookupFlagCountry walks it and
 * CountryLookup passes its call on to that. The directory is a separate, longer list of names and
 * codes that no function here searches. The tables are not linked, so a change to a code in one
 * does not reach the other.
 */
#include "addincommon/Countries.h"

// The rows are not sorted by command, and their order is the order a caller sees when walking the
// list. Command numbers lie between 32897 and 32921, but 32901 has no row, so a range check cannot
// replace the search. The bitmap number cannot be computed from the command either: 32904 goes
// with 391, 32903 with 392 and 32897 with 414. A new row therefore needs all four values written
// out.
const std::vector<FlagCountry>& FlagCountries() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // and callers need no copy. The language makes this first construction safe between threads, and
  // the table is constant afterwards. The label is the toolbar's own short form: it has "UK" where
  // the ISO country code is "GB", so do not match it against ISO lists unchanged.
  static const std::vector<FlagCountry> rows = {
      {32904, "CA", "1", 391},  {32903, "MX", "52", 392},  {32902, "BR", "55", 393},  {32897, "US", "1", 414},
      {32899, "ES", "34", 388}, {32900, "CN", "86", 387},  {32905, "FR", "33", 394},  {32906, "DE", "49", 395},
      {32907, "HU", "36", 396}, {32908, "IN", "91", 397},  {32909, "IT", "39", 398},  {32910, "JP", "81", 399},
      {32911, "KR", "82", 400}, {32912, "MY", "60", 401},  {32913, "NL", "31", 402},  {32914, "PH", "63", 403},
      {32915, "RU", "7", 404},  {32916, "SG", "65", 405},  {32917, "SE", "46", 406},  {32918, "TH", "66", 407},
      {32919, "TW", "886", 408}, {32920, "AE", "971", 409}, {32898, "UK", "44", 389}, {32921, "VN", "84", 410},
  };
  return rows;
}

// Returns true and fills all four outputs when the command has a row. On false they keep what the
// caller had in them, so test the result before using them or set defaults first.
bool LookupFlagCountry(int command, std::string& firstLabel, std::string& secondLabel, std::string& diallingCode,
                       int& flagBitmap) {
  // Goes through the rows in order and stops at the first match. Command numbers are unique in the
  // table; with a duplicate, the later row could never be found.
  for (const auto& row : FlagCountries()) {
    if (row.command != command) continue;
    // Both labels get the same text, as the table has one label for each row. Command 32898 gives
    // "UK" twice, "44" and 389.
    firstLabel = row.label;
    secondLabel = row.label;
    diallingCode = row.diallingCode;
    flagBitmap = row.flagBitmap;
    return true;
  }
  // Reached for a command without a row, such as 32901.
  return false;
}

// The same search under a second name: arguments go on in the same order, and the rule that
// outputs stay untouched on false holds here too.
bool CountryLookup(int command, std::string& code, std::string& secondCode, std::string& diallingCode,
                   int& flagBitmap) {
  return LookupFlagCountry(command, code, secondCode, diallingCode, flagBitmap);
}

// "INMARSAT" and "Palestinian Territories" carry their codes of today; "SPAIN" "349" and "UNITED Kingdom" "441"
// stand as the toolbar has them.
const std::vector<DirectoryCountry>& CountryDirectory() {
  // Codes are texts for display, not plain digits: there are "93", "1+684" and "1 242", so a use
  // that needs digits must first drop the plus sign and the blank, giving 1684 and 1242. Names are
  // stored exactly as listed, with mixed case and a blank at the end of "BELARUS " and "CHINA ",
  // which an exact comparison must include. The list is only roughly alphabetical, with "OMAN"
  // after "PUERTO RICO", so a binary search would miss entries.
  static const std::vector<DirectoryCountry> rows = {
      {"AFGHANISTAN", "93"}, {"ALBANIA", "355"}, {"ALGERIA", "213"}, {"AMERICAN SAMOA", "1+684"}, {"ANDORRA", "376"},
      {"ANGOLA", "244"}, {"ANGUILLA", "1+264"}, {"ANTARCTICA Casey Base", "672"}, {"ANTARCTICA Mawson Base", "672"},
      {"ANTARCTICA Scott Base", "672"}, {"ANTIGUA", "1+268"}, {"ARGENTINA", "54"}, {"ARMENIA", "374"},
      {"ARUBA", "297"}, {"ASCENSION Islands", "247"}, {"AUSTRALIA", "61"}, {"AUSTRIA", "43"}, {"AZERBAIJAN", "994"},
      {"BAHAMAS", "1 242"}, {"BAHRAIN", "973"}, {"BANGLADESH", "880"}, {"BARBADOS", "1 246"}, {"BELARUS ", "375"},
      {"BELGIUM", "32"}, {"BELIZE", "501"}, {"BENIN", "229"}, {"BERMUDA", "1+441"}, {"BHUTAN", "975"},
      {"BOLIVIA", "591"}, {"BOSNIA", "387"}, {"BOTSWANA", "267"}, {"BRAZIL", "55"}, {"British VIRG Isl", "1+284"},
      {"BRUNEI", "673"}, {"BULGARIA", "359"}, {"Burkina Faso", "226"}, {"BURUNDI", "257"}, {"CAMBODIA", "855"},
      {"CAMEROON", "237"}, {"CANADA", "1"}, {"CAPE VERDE Islands", "238"}, {"CAYMAN Isl", "1+345"},
      {"CENTR AF Rep", "236"}, {"CHAD", "235"}, {"CHATHAM Island", "64"}, {"CHILE", "56"}, {"CHINA ", "86"},
      {"CHRISTMAS Island", "61"}, {"COCOS Islands", "61"}, {"COLOMBIA", "57"}, {"COMOROS", "269"}, {"CONGO", "242"},
      {"COOK Islands", "682"}, {"COSTA RICA", "506"}, {"CROATIA", "385"}, {"CUBA", "53"}, {"CYPRUS", "357"},
      {"CZECH REP", "420"}, {"DENMARK", "45"}, {"DIEGO GARCIA", "246"}, {"Djibouti", "253"}, {"DOMINICA", "1+767"},
      {"Dominican Rep", "1+809"}, {"EASTER ISLAND", "56"}, {"ECUADOR", "593"}, {"EGYPT", "20"},
      {"EL SALVADOR", "503"}, {"Equatorial Guinea", "240"}, {"ERITREA", "291"}, {"ESTONIA", "372"},
      {"ETHIOPIA", "251"}, {"FALKLAND Islands", "500"}, {"FAROEI Islands", "298"}, {"FIJI Islands", "679"},
      {"FINLAND", "358"}, {"FRANCE", "33"}, {"French Antilles", "596"}, {"French Guyana", "594"},
      {"French Polynesia", "689"}, {"Fyrom (Macedonia)", "389"}, {"GABON", "241"}, {"GAMBIA", "220"},
      {"GEORGIA", "995"}, {"GERMANY", "49"}, {"GHANA", "233"}, {"GIBRALTAR", "350"}, {"GREECE", "30"},
      {"GREENLAND", "299"}, {"GRENADA and Carriacuou", "1+473"},
      {"Grenadin Islands: Bequia, Mustique, Palm Island, Union Island", "1+784"}, {"GUADELOUPE", "590"},
      {"GUAM", "1+671"}, {"Guantanamo Bay", "5399"}, {"GUATEMALA", "502"}, {"Guiana", "594"}, {"GUINEA", "224"},
      {"GUINEA Bissau", "245"}, {"GUYANA", "592"}, {"HAITI", "509"}, {"HONDURAS", "504"}, {"HONG KONG", "852"},
      {"HUNGARY", "36"}, {"ICELAND", "354"}, {"INDIA", "91"}, {"INDONESIA", "62"}, {"INMARSAT", "870"},
      {"IRAN", "98"}, {"IRAQ", "964"}, {"IRELAND", "353"}, {"ISRAEL", "972"}, {"ITALY", "39"}, {"IVORY COAST", "225"},
      {"JAMAICA", "1+876"}, {"JAPAN", "81"}, {"JERUSALIM", "972"}, {"JORDAN", "962"}, {"KHAZAKSTAN", "7"},
      {"KENYA, Rep of", "254"}, {"KIRIBATI", "686"}, {"KOREA, North", "850"}, {"KOREA, South", "82"},
      {"KYRGYZSTAN", "996"}, {"KUWAIT", "965"}, {"LAOS", "856"}, {"LATVIA", "371"}, {"LEBANON", "961"},
      {"LESOTHO", "266"}, {"LIBERIA", "231"}, {"LIBYA", "218"}, {"LIECHTENSTEIN", "423"}, {"LITHUANIA", "370"},
      {"LUXEMBOURG", "352"}, {"MACAO", "853"}, {"MACEDONIA", "389"}, {"MALAWI", "265"}, {"MADAGASCAR", "261"},
      {"MALAYSIA", "60"}, {"MALDIVES", "960"}, {"MALI", "223"}, {"MALTA", "356"}, {"MARIANA ISL", "1+670"},
      {"MARSHALL ISL", "692"}, {"MARTINIQUE", "596"}, {"MAURITANIA", "222"}, {"MAURITIUS", "230"}, {"MAYOTTE", "262"},
      {"MEXICO", "52"}, {"Micronesia, Federated States", "691"}, {"Midway Islands", "1+808"}, {"Miquelon", "508"},
      {"MOLDOVA", "373"}, {"MONACO", "377"}, {"MONGOLIA", "976"}, {"Montserrat", "1+664"}, {"MOROCCO", "212"},
      {"MOZAMBIQUE", "258"}, {"Myanmar", "95"}, {"NAMIBIA", "264"}, {"NAURU", "674"}, {"NEPAL", "977"},
      {"NETHERLANDS", "31"}, {"Neth. Antilles", "599"}, {"Nevis", "1+869"}, {"New Caledonia", "687"},
      {"NEW ZEALAND", "64"}, {"NICARAGUA", "505"}, {"NIGER", "227"}, {"NIGERIA", "234"}, {"NIUE", "683"},
      {"Norfolk Isl", "672"}, {"North Korea", "850"}, {"NORWAY", "47"}, {"PAKISTAN", "92"}, {"Palau", "680"},
      {"Palestinian Territories", "970"}, {"PANAMA", "507"}, {"Papua New Guinea", "675"}, {"PARAGUAY", "595"},
      {"PERU", "51"}, {"PHILIPPINES", "63"}, {"POLAND", "48"}, {"PORTUGAL", "351"}, {"Principe", "239"},
      {"PUERTO RICO", "1+787"}, {"OMAN", "968"}, {"QATAR", "974"}, {"REUNION Isl", "262"}, {"ROMANIA", "40"},
      {"RUSSIA", "7"}, {"RWANDA", "250"}, {"Sao Tome", "239"}, {"SAUDI ARABIA", "966"}, {"SENEGAL", "221"},
      {"SERBIA", "381"}, {"SEYCHELLES", "248"}, {"SIERRA LEONE", "232"}, {"SINGAPORE", "65"}, {"SLOVAKIA", "421"},
      {"SLOVENIA", "386"}, {"Solomon Islands", "677"}, {"SOMALIA", "252"}, {"SOUTH AFRICA", "27"}, {"SPAIN", "349"},
      {"SRI LANKA", "94"}, {"SUDAN", "249"}, {"SURINAME", "597"}, {"SWAZILAND", "268"}, {"SWEDEN", "46"},
      {"SWITZERLAND", "41"}, {"SYRIA", "963"}, {"TAIWAN", "886"}, {"TAJIKSTAN", "992"}, {"TANZANIA", "255"},
      {"THAILAND", "66"}, {"TOGO, REP OF", "228"}, {"Tokelau", "690"}, {"TONGA", "676"},
      {"Trinidad and Tobago", "1+868"}, {"TUNISIA", "216"}, {"TURKEY", "90"}, {"TURKMENISTAN", "993"},
      {"Turks and Caicos", "1+649"}, {"TUVALI", "688"}, {"UGANDA", "256"}, {"UKRAINE", "380"},
      {"United Arab Em", "971"}, {"UNITED STATES", "1"}, {"UNITED Kingdom", "441"}, {"URUGUAY", "598"},
      {"U.S. Virgin Islands", "1+340"}, {"UZBEKISTAN", "998"}, {"VANUATU", "678"}, {"VATICAN CITY", "39"},
      {"VENEZUELA", "58"}, {"VIETNAM", "84"}, {"Wake Island", "1+808"}, {"Wallis & Futuna Islands", "681"},
      {"Western Samoa", "685"}, {"YEMEN", "967"}, {"YUGOSLAVIA", "381"}, {"ZAIRE", "243"}, {"ZAMBIA", "260"},
      {"Zanzibar", "255"}, {"ZIMBABWE", "263"},
  };
  // A code does not identify one row: "1" belongs to both "CANADA" and "UNITED STATES", and "7" to
  // "RUSSIA" and "KHAZAKSTAN". Some places are listed under two names, such as "KOREA, North" and
  // "North Korea", so a changed code may need changing in both rows.
  return rows;
}
