// The cache refresh against a binary shader cache of its own in a temporary folder: with nothing
// new to convert it still converts, prunes the folders of other devices, logs how many went and
// leaves; the device's own folder stays.

#include "Zelk2/UI/Menu/MainMenuTestSupport.h"

#include "Vorn/Graphics/RenderTestSupport.h"

#include <Support/TestSupport.h>

#include <Shared/IO/FileSystem.h>
#include <Vorn/Graphics/RenderResources.h>
#include <Zelk2/UI/Menu/BeginSection.h>
#include <Zelk2/UI/Menu/Options/RefreshCacheSection.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <sys/stat.h>

using Zelk2::UI::Menu::RefreshCacheSection;

namespace
{
	std::vector<std::string> entriesOf(const std::string& folder)
	{
		std::vector<std::string> names;
		for (Haxel::Containers::StringView entry : Haxel::IO::FileSystem::Directory(Testing::view(folder))) {
			names.push_back(Testing::str(Haxel::IO::FileSystem::GetFileName(entry)));
		}
		std::sort(names.begin(), names.end());
		return names;
	}

	/** The main menu over a window whose render resources keep their shader cache in a temporary folder. */
	class RefreshCachePruneTest : public MenuScreenTesting::MenuScreenTest
	{
	protected:
		void SetUp() override
		{
			SdlTesting::useX11();
			_device = SdlTesting::makeWindow(64, 64);
			ASSERT_TRUE(_device->isValid());
			Vorn::ServiceLocator::Get().RegisterRhiCapabilities(Vorn::RHI::CreateRhiCapabilities());
			Vorn::RenderResources::CreateMinimal(Testing::view(_cache.path()), false, true, 1024, 256, 16);
		}

		void TearDown() override
		{
			menu.reset();
			Vorn::RenderResources::Dispose();
			Vorn::ServiceLocator::Get().RegisterRhiCapabilities(nullptr);
			_device.reset();
		}

		Testing::TempDir _cache;

	private:
		std::unique_ptr<Vorn::Backends::SdlGfxDevice> _device;
	};
}

TEST_F(RefreshCachePruneTest, WithNothingNewItConvertsPrunesLogsAndLeaves)
{
	ASSERT_NE(Vorn::RenderResources::GetBinaryShaderCache(), nullptr);
	// A backend that keeps binaries has made its device folder by now; one that keeps none has no folders to prune.
	const std::vector<std::string> own = entriesOf(_cache.path());
	const std::uint32_t expected = (own.empty() ? 0 : 1);
	ASSERT_EQ(::mkdir((_cache.path() + "/0123456789abcdef").c_str(), 0755), 0);
	ASSERT_TRUE(Testing::WriteFile(_cache.path() + "/0123456789abcdef/old.shader", "x"));

	Testing::LogCapture log;
	open();
	frames();
	auto owned = std::make_unique<RefreshCacheSection>();
	RefreshCacheSection* section = owned.get();
	menu->SwitchToSection(std::move(owned));
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (!section->IsDone() && std::chrono::steady_clock::now() < deadline) {
		std::this_thread::yield();
	}
	ASSERT_TRUE(section->IsDone());
	EXPECT_EQ(root.refreshes.load(), 1) << "converted though nothing is new";
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Pruning binary shader cache (removed " + std::to_string(expected) + " directories)..."));
	if (expected == 1) {
		EXPECT_EQ(entriesOf(_cache.path()), own) << "only the device's own folder is left";
	}
	frames();
	EXPECT_EQ(top<RefreshCacheSection>(), nullptr);
	EXPECT_NE(top<Zelk2::UI::Menu::BeginSection>(), nullptr);
}
