// The loading scope: what a screen requests while it loads stays cached, the rest goes.

#include "Zelk2/ContentTestSupport.h"
#include "Vorn/Audio/AudioTestSupport.h"
#include "Zelk2/Resources/ImageFileTestSupport.h"

#include <Vorn/ServiceLocator.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Resources/GenericGraphicResource.h>

#include <gtest/gtest.h>

using ContentTesting::ContentFolder;
using ImageFileTesting::Aura;
using Zelk2::ContentResolver;

namespace
{
	class ContentResolverLoadingTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			auto device = std::make_unique<AudioTesting::FakeAudioDevice>();
			_audio = device.get();
			Vorn::ServiceLocator::Get().RegisterAudioDevice(std::move(device));
			_content = std::make_unique<ContentFolder>();
			// Graphics without a device: the cache and its scope are the same.
			ContentResolver::Get().SetHeadless(true);
			Aura aura;
			for (const char* name : {"A.aura", "B.aura", "C.aura"}) {
				_content->Write(std::string("Animations/") + name, aura.bytes());
			}
		}

		void TearDown() override
		{
			_content.reset();
			Vorn::ServiceLocator::Get().RegisterAudioDevice(nullptr);
		}

		static Zelk2::Resources::GenericGraphicResource* request(const char* path, std::uint16_t palette = 0)
		{
			return ContentResolver::Get().RequestGraphics(path, palette, false);
		}

		AudioTesting::FakeAudioDevice* _audio = nullptr;
		std::unique_ptr<ContentFolder> _content;
	};

	TEST_F(ContentResolverLoadingTest, WhatTheScopeRequestsStaysAndTheRestIsReleased)
	{
		ContentResolver& resolver = ContentResolver::Get();
		auto* a = request("A.aura");
		auto* b = request("B.aura");
		ASSERT_NE(a, nullptr);
		ASSERT_NE(b, nullptr);
		// Outside a scope the cache only grows.
		EXPECT_EQ(resolver.GetCachedGraphicsCount(), 2u);

		resolver.BeginLoading();
		EXPECT_TRUE(resolver.IsLoading());
		EXPECT_EQ(_audio->holdCount(), 1) << "sound waits while loading";
		EXPECT_FALSE(a->HasFlag(Zelk2::Resources::GenericGraphicResourceFlags::Referenced));
		EXPECT_EQ(request("A.aura"), a);
		auto* c = request("C.aura");
		ASSERT_NE(c, nullptr);
		resolver.EndLoading();
		EXPECT_FALSE(resolver.IsLoading());
		EXPECT_EQ(_audio->holdCount(), 0);
		EXPECT_EQ(resolver.GetCachedGraphicsCount(), 2u);
		EXPECT_EQ(request("A.aura"), a);
		EXPECT_EQ(request("C.aura"), c);

		// Two scopes over the same level keep everything the first one loaded.
		for (int round = 0; round < 2; round++) {
			resolver.BeginLoading();
			EXPECT_EQ(request("A.aura"), a);
			EXPECT_EQ(request("C.aura"), c);
			resolver.EndLoading();
		}
		EXPECT_EQ(resolver.GetCachedGraphicsCount(), 2u);

		// A scope that requests nothing releases everything.
		resolver.BeginLoading();
		resolver.EndLoading();
		EXPECT_EQ(resolver.GetCachedGraphicsCount(), 0u);
	}

	TEST_F(ContentResolverLoadingTest, AnEndWithoutABeginReleasesWhatIsNotMarked)
	{
		ContentResolver& resolver = ContentResolver::Get();
		auto* a = request("A.aura");
		ASSERT_NE(a, nullptr);
		request("B.aura")->SetFlag(Zelk2::Resources::GenericGraphicResourceFlags::Referenced, false);
		resolver.EndLoading();
		EXPECT_EQ(resolver.GetCachedGraphicsCount(), 1u);
		EXPECT_EQ(request("A.aura"), a);
		// Lowering the hold at zero leaves it at zero.
		EXPECT_EQ(_audio->holdCount(), 0);
	}
}
