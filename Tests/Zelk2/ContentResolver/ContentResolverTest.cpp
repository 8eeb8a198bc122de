// The resolver object itself: one instance, its folders and its path helper.

#include <Zelk2/ContentResolver/ContentResolver.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

using Testing::str;
using Zelk2::ContentResolver;

// Checks the shared ContentResolver: Get() hands back one object, SetContentRoots turns four
// folder names into paths that end in a separator, and ConcatPathSuffix joins a path and an
// extension. The instance outlives each test, so roots set here stay until they are set again.
TEST(ContentResolverTest, OneInstanceServesEveryCaller)
{
	EXPECT_EQ(&ContentResolver::Get(), &ContentResolver::Get());
	EXPECT_FALSE(ContentResolver::Get().IsHeadless());
	EXPECT_FALSE(ContentResolver::Get().IsLoading());
}

TEST(ContentResolverTest, FoldersEndWithASeparator)
{
	ContentResolver& resolver = ContentResolver::Get();
	// The empty root stays empty, "a/" and "c\\" keep their own separator, and "b" gains a slash.
	resolver.SetContentRoots("", "a/", "b", "c\\");
	EXPECT_TRUE(resolver.GetUserContentPath().empty());
	EXPECT_EQ(str(resolver.GetContentPath()), "a/");
	EXPECT_EQ(str(resolver.GetCachePath()), "b/");
	EXPECT_EQ(str(resolver.GetSourcePath()), "c\\");
	EXPECT_TRUE(resolver.GetSourcePath().isNullTerminated());
	resolver.SetContentRoots("u", "a", "b", "c");
	EXPECT_EQ(str(resolver.GetUserContentPath()), "u/");
}

TEST(ContentResolverTest, ConcatPathSuffixAppendsTheExtension)
{
	EXPECT_EQ(str(ContentResolver::ConcatPathSuffix("Animations/Player/Run", ".res")), "Animations/Player/Run.res");
	EXPECT_EQ(str(ContentResolver::ConcatPathSuffix("", ".qzl")), ".qzl");
}
