// The committed content (the repository's Content folder) is what its generators write now: every
// file the build's generators wrote equals the committed one byte for byte, and nothing is
// committed that no generator writes. A difference means a generator, its table or its sources
// changed without the content being made again (`make content`).

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace
{
	/** Every regular file under `root` by its path relative to it, the folder's README.md left out. */
	std::set<std::string> filesUnder(const std::filesystem::path& root)
	{
		std::set<std::string> files;
		for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
			if (entry.is_regular_file()) {
				const std::string relative = std::filesystem::relative(entry.path(), root).generic_string();
				if (relative != "README.md") {
					files.insert(relative);
				}
			}
		}
		return files;
	}
}

TEST(ShippedContentTest, CommittedFilesAreWhatTheGeneratorsWriteNow)
{
	const std::filesystem::path committed = ZELK2_CONTENT_DIR;
	const std::filesystem::path generated = ZELK2_GENERATED_CONTENT;
	const std::set<std::string> generatedFiles = filesUnder(generated);
	ASSERT_FALSE(generatedFiles.empty()) << "the build wrote nothing into " << generated;

	for (const std::string& file : generatedFiles) {
		const std::filesystem::path path = committed / file;
		ASSERT_TRUE(std::filesystem::is_regular_file(path)) << "Content/" << file << " is generated but not committed: run `make content`";
		EXPECT_TRUE(Testing::ReadFile(path.string()) == Testing::ReadFile((generated / file).string()))
			<< "Content/" << file << " differs from what its generator writes now: run `make content` and commit the result";
	}
	for (const std::string& file : filesUnder(committed)) {
		EXPECT_TRUE(generatedFiles.contains(file)) << "Content/" << file << " is committed, but no generator writes it";
	}
}
