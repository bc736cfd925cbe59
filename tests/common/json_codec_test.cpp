/*
 * Checks the member-list JSON codec. Each record type returns a tuple of json::field or
 * json::omitEmpty entries from jsonFields, and both json::encode and json::decode walk that tuple.
 * Encoding writes members in tuple order and std::map keys in byte order. Decoding binds members
 * by name and leaves absent or null members at their zero values. Unknown members are ignored, or
 * refused under json::Unknown::refuse. Any type mismatch fails the whole record, and the error
 * names the member's dotted path.
 */
#include "common/json_codec.h"

#include <gtest/gtest.h>

namespace quillmora {
namespace {

// Nested inside Sample, so both encoding and error paths cover a record within a record.
struct Permissions {
    bool ViewScreen = false;
    bool ControlInput = false;
    static constexpr auto jsonFields() {
        return std::tuple{json::field("view_screen", &Permissions::ViewScreen),
                          json::field("control_input", &Permissions::ControlInput)};
    }
};

// The list puts zeta before alpha, so the encoded order shows tuple order rather than alphabetical
// order.
struct Sample {
    int Version = 0;
    std::string Zeta;
    std::string Alpha;
    std::string Token;
    std::int64_t Seconds = 0;
    Permissions Perms;
    std::vector<std::string> Names;
    std::map<std::string, std::string> Pins;
    // An empty optional encodes as null, while an empty vector such as Names encodes as [].
    std::optional<std::vector<int>> History;
    static constexpr auto jsonFields() {
        return std::tuple{json::field("version", &Sample::Version),
                          json::field("zeta", &Sample::Zeta),
                          json::field("alpha", &Sample::Alpha),
                          json::omitEmpty("token", &Sample::Token),
                          json::field("seconds", &Sample::Seconds),
                          json::field("permissions", &Sample::Perms),
                          json::field("names", &Sample::Names),
                          json::field("pins", &Sample::Pins),
                          json::field("history", &Sample::History)};
    }
};

TEST(JsonEncode, RecordsInDeclarationOrderMapsInByteOrder) {
    Sample s;
    s.Version = 1;
    s.Zeta = "z";
    s.Alpha = "a";
    s.Pins = {{"b", "2"}, {"a", "1"}, {"\xC3\xA9", "3"}, {"Z", "0"}};
    // Token is missing because omitEmpty drops an empty string. The pins are ordered by byte
    // value: "Z" is 0x5A, "a" is 0x61, and "é" starts with 0xC3, so it comes last.
    EXPECT_EQ(json::encode(s),
              R"({"version":1,"zeta":"z","alpha":"a","seconds":0,)"
              R"("permissions":{"view_screen":false,"control_input":false},"names":[],)"
              R"("pins":{"Z":"0","a":"1","b":"2","é":"3"},"history":null})");
    s.Token = "t";
    s.History = std::vector<int>{3};
    // Once Token is non-empty it appears in its tuple slot, between alpha and seconds.
    EXPECT_NE(json::encode(s).find(R"("alpha":"a","token":"t","seconds")"), std::string::npos);
    EXPECT_NE(json::encode(s).find(R"("history":[3])"), std::string::npos);
}

TEST(JsonEncode, FlatStringMapIsSortedByBytes) {
    std::map<std::string, std::string> body{{"public_key", "k"}, {"device_name", "d"}, {"platform", "p"}};
    EXPECT_EQ(json::encode(body), R"({"device_name":"d","platform":"p","public_key":"k"})");
}

TEST(JsonDecode, BindsMembersAndKeepsZeroValuesForAbsentOrNull) {
    // "extra" is skipped because unknown members are ignored by default. "permissions" gives only
    // control_input, so view_screen keeps false.
    auto r = json::decode<Sample>(
        R"({"version":1,"alpha":"a","zeta":null,"extra":{"x":[1,2]},"permissions":{"control_input":true},)"
        R"("pins":{"k":"v"},"history":null,"seconds":9007199254740993})");
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->Version, 1);
    EXPECT_EQ(r->Alpha, "a");
    EXPECT_EQ(r->Zeta, "");
    EXPECT_TRUE(r->Perms.ControlInput);
    EXPECT_FALSE(r->Perms.ViewScreen);
    EXPECT_EQ(r->Pins.at("k"), "v");
    EXPECT_FALSE(r->History.has_value());
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. Keeping it exact shows that
    // integers are not read through floating point.
    EXPECT_EQ(r->Seconds, 9007199254740993LL);
}

// The error path uses dots for nested members and brackets for array indexes. The cases 1.5 and
// 4294967296 (2^32) show that an int member refuses non-integral and out-of-range numbers.
TEST(JsonDecode, WrongTypeFailsTheWholeRecord) {
    struct Case {
        const char* text;
        const char* field;
    } cases[] = {
        {R"({"version":"1"})", "version"},
        {R"({"version":1.5})", "version"},
        {R"({"version":4294967296})", "version"},
        {R"({"seconds":true})", "seconds"},
        {R"({"alpha":7})", "alpha"},
        {R"({"permissions":{"view_screen":"yes"}})", "permissions.view_screen"},
        {R"({"permissions":[]})", "permissions"},
        {R"({"names":["a",1]})", "names[1]"},
        {R"({"pins":{"k":1}})", "pins.k"},
        {R"({"history":{}})", "history"},
    };
    for (const auto& c : cases) {
        auto r = json::decode<Sample>(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().message(), std::string("JSON com tipo incorreto no campo \"") + c.field + "\"");
    }
}

TEST(JsonDecode, RefusesTextThatIsNotOneJsonObject) {
    // Empty text, unclosed objects, trailing text after the object and an invalid UTF-8 byte
    // inside a string all count as malformed.
    for (const char* text : {"", "{", "<html>erro</html>", "{\"a\":1} x", "\"\xff\""}) {
        auto r = json::decode<Sample>(text);
        ASSERT_FALSE(r.has_value()) << text;
        EXPECT_EQ(r.error().message(), "JSON malformado");
    }
    // Well-formed JSON that is not an object is a type error with no field in the message.
    for (const char* text : {"[]", "1", "\"x\""}) {
        auto r = json::decode<Sample>(text);
        ASSERT_FALSE(r.has_value()) << text;
        EXPECT_EQ(r.error().message(), "JSON com tipo incorreto");
    }
    // A bare null decodes to the zero record, as an absent member does.
    EXPECT_EQ(json::decode<Sample>("null").value().Version, 0);
}

TEST(JsonDecode, StrictModeRefusesUnknownMembersAtAnyDepth) {
    EXPECT_TRUE(json::decode<Sample>(R"({"version":1})", json::Unknown::refuse).has_value());
    auto top = json::decode<Sample>(R"({"version":1,"extra":0})", json::Unknown::refuse);
    ASSERT_FALSE(top.has_value());
    EXPECT_EQ(top.error().message(), "JSON com campo desconhecido \"extra\"");
    // The unknown member is reported with its full dotted path.
    auto nested = json::decode<Sample>(R"({"permissions":{"view":true}})", json::Unknown::refuse);
    ASSERT_FALSE(nested.has_value());
    EXPECT_EQ(nested.error().message(), "JSON com campo desconhecido \"permissions.view\"");
    // Map keys are data, not members.
    EXPECT_TRUE(json::decode<Sample>(R"({"pins":{"any":"v"}})", json::Unknown::refuse).has_value());
}

// encode swaps each invalid byte for U+FFFD (EF BF BD), so its output stays valid and decodes.
// decode itself refuses raw invalid bytes in its input.
TEST(JsonRoundTrip, InvalidUtf8IsReplacedNotThrown) {
    Sample s;
    s.Alpha = "a\xff";
    auto text = json::encode(s);
    auto back = json::decode<Sample>(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->Alpha, "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quillmora
