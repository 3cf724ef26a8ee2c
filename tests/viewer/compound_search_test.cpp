// Compound search over a small PDF with texts at known places: pairing within the radius centre to
// centre, first partner in the library's order, optional second and third texts, headless stop.
#include "requests_test_pdf.h"
#include "viewer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

namespace fs = std::filesystem;

namespace {

// Gives the rectangle grown the way a finished hit is padded, so expected hits are built the same
// way: 3.5 is added on each side, so {0, 10, 10, 0} becomes {-3.5, 13.5, 13.5, -3.5}.
FS_RECTF Padded(FS_RECTF r) {
    FinalizeClusterPadding(r, 3.5f);
    return r;
}

// Returns a copy of a widened to also cover b. For example, {0, 10, 10, 0} merged with {30, 50,
// 40, 40} gives {0, 50, 40, 0}.
FS_RECTF Merged(FS_RECTF a, const FS_RECTF& b) {
    MergeRect(a, b);
    return a;
}

// FS_RECTF has no equality operator, so the four sides are compared one by one, each within
// EXPECT_FLOAT_EQ's tolerance.
void ExpectRect(const FS_RECTF& actual, const FS_RECTF& expected) {
    EXPECT_FLOAT_EQ(actual.left, expected.left);
    EXPECT_FLOAT_EQ(actual.top, expected.top);
    EXPECT_FLOAT_EQ(actual.right, expected.right);
    EXPECT_FLOAT_EQ(actual.bottom, expected.bottom);
}

// Counts the hits the last SearchCompound left in g_hits for one page; each matching hit adds the
// bool as 1.
size_t HitsOnPage(int page) {
    size_t n = 0;
    for (const SearchHit& hit : g_hits) n += hit.page == page;
    return n;
}

// One six-page PDF is written once for the whole suite, and each test reloads it so the viewer's
// globals start from a freshly opened document.
class CompoundSearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        FPDF_InitLibrary();
        // The process id in the name keeps concurrent runs of the suite from sharing one file.
        path = fs::temp_directory_path() / ("compound_search_test_" + std::to_string(getpid()) + ".pdf");
        // Each entry is page, x, y and text. The positions are chosen so that the pairing
        // distances in the tests below come out on the wanted side of each radius.
        ASSERT_TRUE(WriteTextPdf(path, 6,
                                 {
                                     // Page 0: a part with value and package; a lone designator lower down.
                                     {0, 100, 700, "R17"},
                                     {0, 160, 700, "10k"},
                                     {0, 100, 650, "0603"},
                                     {0, 100, 400, "R17"},
                                     // Page 1: a second pair.
                                     {1, 300, 300, "R17"},
                                     {1, 300, 280, "10k"},
                                     // Page 2: a text found nowhere else.
                                     {2, 50, 50, "Z9"},
                                     // Page 3: the first partner in text order lies further than the second.
                                     {3, 100, 700, "Q1"},
                                     {3, 200, 700, "Q2"},
                                     {3, 100, 720, "Q2"},
                                     // Page 4: the third text is near the second but far from the first.
                                     {4, 100, 500, "AA"},
                                     {4, 180, 500, "BB"},
                                     {4, 260, 500, "CC"},
                                     // Page 5: a phrase over two lines.
                                     {5, 100, 600, "XY"},
                                     {5, 100, 585, "WZ"},
                                 }));
    }
    // The document is closed before its file is removed.
    static void TearDownTestSuite() {
        CloseCurrentPDF();
        fs::remove(path);
    }
    // headless_data is cleared before the load, so a headless test cannot change how the next
    // test's search behaves.
    void SetUp() override {
        headless_data.clear();
        LoadPDF(path);
        ASSERT_NE(g_doc, nullptr);
        ASSERT_EQ(DocumentPageCount(), 6);
    }
    void TearDown() override { headless_data.clear(); }
    // Declared static inline so the static SetUpTestSuite can set it without an out-of-class
    // definition.
    static inline fs::path path;
};

// The first test shows that letter case is ignored, since "r17" finds both R17 texts on page 0,
// and that an empty query finds nothing. A phrase that wraps onto a second line gives one
// rectangle, equal to its first line's.
TEST_F(CompoundSearchTest, FindAllOnPageGivesFirstLineOfEachOccurrence) {
    EXPECT_EQ(FindAllOnPage(GetCachedTextPage(0), "r17").size(), 2u);  // letter case ignored
    EXPECT_TRUE(FindAllOnPage(GetCachedTextPage(0), "").empty());
    std::vector<FS_RECTF> phrase = FindAllOnPage(GetCachedTextPage(5), "XY WZ");
    std::vector<FS_RECTF> firstLine = FindAllOnPage(GetCachedTextPage(5), "XY");
    ASSERT_EQ(phrase.size(), 1u);
    ASSERT_EQ(firstLine.size(), 1u);
    ExpectRect(phrase[0], firstLine[0]);
}

// The distance is measured centre to centre: from (5, 5) to (35, 45) the offsets are 30 and 40,
// giving 50. A NaN side makes the distance NaN.
TEST_F(CompoundSearchTest, DistanceAndMerge) {
    FS_RECTF a{0, 10, 10, 0}, b{30, 50, 40, 40};  // centres (5, 5) and (35, 45)
    EXPECT_FLOAT_EQ(GetDist(a, b), 50.0f);
    ExpectRect(Merged(a, b), {0, 50, 40, 0});
    ExpectRect(Padded(a), {-3.5f, 13.5f, 13.5f, -3.5f});
    FS_RECTF nan{NAN, 0, 0, 0};
    EXPECT_TRUE(std::isnan(GetDist(a, nan)));
}

// On page 0, the R17 at height 700 pairs with 10k 60 units away. The R17 at 400 has no partner
// within 100, so it gives no hit. Page 1 adds the second hit. The first hit becomes current and
// its page is shown.
TEST_F(CompoundSearchTest, PairsFirstTextWithSecondWithinRadius) {
    SearchCompound("R17", "10k", "", 100);
    ASSERT_EQ(g_hits.size(), 2u);
    std::vector<FS_RECTF> r17 = FindAllOnPage(GetCachedTextPage(0), "R17");
    std::vector<FS_RECTF> value = FindAllOnPage(GetCachedTextPage(0), "10k");
    EXPECT_EQ(g_hits[0].page, 0);
    ExpectRect(g_hits[0].rect, Padded(Merged(r17[0], value[0])));
    EXPECT_EQ(g_hits[1].page, 1);
    EXPECT_EQ(g_currentHitIdx, 0);
    EXPECT_EQ(g_currentPageIdx, 0);
}

// The radius matters only when there is a partner to measure. With a partner, a radius of -1
// admits no distance, so nothing is found.
TEST_F(CompoundSearchTest, EmptySecondAndThirdMakeEveryFirstMatchAHit) {
    SearchCompound("R17", "", "", 100);
    EXPECT_EQ(g_hits.size(), 3u);
    // A negative radius pairs nothing, but needs no partner here.
    SearchCompound("R17", "", "", -1);
    EXPECT_EQ(g_hits.size(), 3u);
    SearchCompound("R17", "10k", "", -1);
    EXPECT_TRUE(g_hits.empty());
}

// With the second text empty, the third still has to be found within the radius. Only the upper
// R17 on page 0 has 0603 near it.
TEST_F(CompoundSearchTest, ThirdTextAloneIsRequiredWhenSecondIsEmpty) {
    SearchCompound("R17", "", "0603", 100);
    ASSERT_EQ(g_hits.size(), 1u);
    std::vector<FS_RECTF> r17 = FindAllOnPage(GetCachedTextPage(0), "R17");
    std::vector<FS_RECTF> package = FindAllOnPage(GetCachedTextPage(0), "0603");
    ExpectRect(g_hits[0].rect, Padded(Merged(r17[0], package[0])));
}

// The radius is inclusive: a distance exactly equal to it pairs, while one float step less does
// not.
TEST_F(CompoundSearchTest, PartnerExactlyAtRadiusPairsAndJustBeyondDoesNot) {
    FS_RECTF a = FindAllOnPage(GetCachedTextPage(0), "R17")[0];
    FS_RECTF b = FindAllOnPage(GetCachedTextPage(0), "10k")[0];
    float d = GetDist(a, b);
    SearchCompound("R17", "10k", "", d);
    EXPECT_EQ(HitsOnPage(0), 1u);
    SearchCompound("R17", "10k", "", std::nextafter(d, 0.0f));
    EXPECT_EQ(HitsOnPage(0), 0u);
}

// The ASSERT confirms that the first Q2 in the library's order is the farther one. The hit still
// uses it, not the nearer one.
TEST_F(CompoundSearchTest, FirstPartnerInLibraryOrderWinsOverANearerOne) {
    FS_RECTF a = FindAllOnPage(GetCachedTextPage(3), "Q1")[0];
    std::vector<FS_RECTF> partners = FindAllOnPage(GetCachedTextPage(3), "Q2");
    ASSERT_EQ(partners.size(), 2u);
    ASSERT_GT(GetDist(a, partners[0]), GetDist(a, partners[1]));
    SearchCompound("Q1", "Q2", "", 200);
    ASSERT_EQ(g_hits.size(), 1u);
    ExpectRect(g_hits[0].rect, Padded(Merged(a, partners[0])));
    EXPECT_EQ(g_currentPageIdx, 3);
}

// The reach covers AA to BB plus 1 but falls short of AA to CC. CC is measured from AA, not from
// BB, so there is no hit. A radius of exactly AA to CC admits both partners.
TEST_F(CompoundSearchTest, ThirdTextIsMeasuredFromTheFirst) {
    FS_RECTF a = FindAllOnPage(GetCachedTextPage(4), "AA")[0];
    FS_RECTF c = FindAllOnPage(GetCachedTextPage(4), "CC")[0];
    float reach = GetDist(a, FindAllOnPage(GetCachedTextPage(4), "BB")[0]) + 1;
    ASSERT_GT(GetDist(a, c), reach);
    SearchCompound("AA", "BB", "CC", reach);
    EXPECT_TRUE(g_hits.empty());
    SearchCompound("AA", "BB", "CC", GetDist(a, c));
    EXPECT_EQ(g_hits.size(), 1u);
}

TEST_F(CompoundSearchTest, HitOnALaterPageMakesThatPageCurrent) {
    SearchCompound("Z9", "", "", 50);
    ASSERT_EQ(g_hits.size(), 1u);
    EXPECT_EQ(g_currentPageIdx, 2);
}

TEST_F(CompoundSearchTest, NothingChangesWithoutFirstQueryOrDocument) {
    SearchCompound("R17", "", "", 50);
    // The index is planted so the test can see whether the next calls reset it.
    g_currentHitIdx = 2;
    SearchCompound("", "10k", "", 50);
    EXPECT_EQ(g_hits.size(), 3u);
    EXPECT_EQ(g_currentHitIdx, 2);

    // A run without hits empties the list but keeps the index and the page.
    LoadPage(1);
    SearchCompound("nowhere", "", "", 50);
    EXPECT_TRUE(g_hits.empty());
    EXPECT_EQ(g_currentHitIdx, 2);
    EXPECT_EQ(g_currentPageIdx, 1);

    CloseCurrentPDF();
    g_hits.push_back({0, {1, 2, 3, 4}});
    SearchCompound("R17", "", "", 50);
    EXPECT_EQ(g_hits.size(), 1u);
    g_hits.clear();
}

// With the "!headless:" prefix, the search stops at the first hit although three exist, and it
// makes that hit current, replacing the planted index 2.
TEST_F(CompoundSearchTest, HeadlessStopsAtFirstHitAndMakesItCurrent) {
    SearchCompound("R17", "", "", 50);
    g_currentHitIdx = 2;
    headless_data = "!headless:";
    SearchCompound("R17", "", "", 50);
    ASSERT_EQ(g_hits.size(), 1u);
    EXPECT_EQ(g_hits[0].page, 0);
    EXPECT_EQ(g_currentHitIdx, 0);
    SearchCompound("R17", "10k", "", 100);
    ASSERT_EQ(g_hits.size(), 1u);
    EXPECT_EQ(g_hits[0].page, 0);
}

}  // namespace
