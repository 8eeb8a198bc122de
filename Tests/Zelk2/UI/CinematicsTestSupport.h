#pragma once

// What the cinematics player's tests share: a window with the render resources and the palette
// program (the canvas fixture), a scripted audio device that records every source it plays, the
// last frame's duration chosen by the test, the default control bindings, videos and lists written
// into the content cache or the legacy data folder, and a callback that records its calls.

#include "CanvasTestSupport.h"
#include "Fixtures/CineFeedWriter.h"
#include "Fixtures/NativeVideoWriter.h"
#include "Fixtures/SfxListWriter.h"
#include "Fixtures/VideoFiles.h"
#include "Vorn/Audio/AudioTestSupport.h"

#include <Support/TestSupport.h>
#include <Vorn/Graphics/RenderFrame.h>
#include <Vorn/ServiceLocator.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Cinematics.h>
#include <Zelk2/UI/ControlScheme.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace CinematicsTesting
{
	/** Seconds the last game frame took, as the player reads it while a test runs. */
	inline float& frameDuration()
	{
		static float duration = 1.0f / 60.0f;
		return duration;
	}

	/** `count` pixels of one value. */
	inline std::vector<std::uint8_t> plain(std::size_t count, std::uint8_t value)
	{
		return std::vector<std::uint8_t>(count, value);
	}

	/**
		A native video of `count` frames of `width` × `height`, frame n all of index n + 1, the first
		with the ramp palette. Its delay of 16 ms is a little below a game frame at 60 frames per
		second, so each game frame shows a new video frame (and a second one every 25 frames).
	*/
	inline Fixtures::NativeVideoFile countingVideo(std::uint16_t width, std::uint16_t height, std::int32_t count, std::uint16_t delay = 16)
	{
		Fixtures::NativeVideoFile file;
		file.width = width;
		file.height = height;
		file.delayMilliseconds = delay;
		const std::size_t pixels = std::size_t(width) * height;
		std::vector<std::uint8_t> previous = plain(pixels, 0);
		for (std::int32_t n = 0; n < count; n++) {
			const std::vector<std::uint8_t> current = plain(pixels, std::uint8_t(n + 1));
			file.records.push_back(Fixtures::NativeVideoWriter::Encode(previous, current, n == 0 ? Fixtures::RampVideoPalette() : std::string()));
			previous = current;
		}
		return file;
	}

	/** What the player's callback was called with, and what it answers. */
	struct CallbackLog
	{
		std::vector<bool> calls;
		bool answer = true;

		Zelk2::UI::Cinematics::Callback make()
		{
			return [this](Zelk2::IRootController*, bool played) {
				calls.push_back(played);
				return answer;
			};
		}
	};

	class CinematicsTest : public CanvasTesting::CanvasTest
	{
	protected:
		void SetUp() override
		{
			CanvasTest::SetUp();
			auto device = std::make_unique<AudioTesting::FakeAudioDevice>();
			_audio = device.get();
			Vorn::ServiceLocator::Get().RegisterAudioDevice(std::move(device));
			frameDuration() = 1.0f / 60.0f;
			Vorn::RenderFrame::SetFrameDurationSource([]() { return frameDuration(); });
			Zelk2::UI::ControlScheme::Reset();
			_savedKeepAspect = Zelk2::PreferencesCache::KeepAspectRatioForCinematics;
			_savedVolumes[0] = Zelk2::PreferencesCache::MasterVolume;
			_savedVolumes[1] = Zelk2::PreferencesCache::SfxVolume;
			_savedVolumes[2] = Zelk2::PreferencesCache::MusicVolume;
		}

		void TearDown() override
		{
			Zelk2::PreferencesCache::KeepAspectRatioForCinematics = _savedKeepAspect;
			Zelk2::PreferencesCache::MasterVolume = _savedVolumes[0];
			Zelk2::PreferencesCache::SfxVolume = _savedVolumes[1];
			Zelk2::PreferencesCache::MusicVolume = _savedVolumes[2];
			Vorn::RenderFrame::SetFrameDurationSource(nullptr);
			Vorn::ServiceLocator::Get().RegisterAudioDevice(nullptr);
			CanvasTest::TearDown();
		}

		/** Writes `bytes` to "<cache folder>/<relative>", folders included. */
		static void writeContent(const std::string& relative, const std::string& bytes)
		{
			writeUnder(Testing::str(resolver().GetCachePath()), relative, bytes);
		}

		/** Writes `bytes` to "<content folder>/<relative>": what the program ships. */
		static void writeShipped(const std::string& relative, const std::string& bytes)
		{
			writeUnder(Testing::str(resolver().GetContentPath()), relative, bytes);
		}

		/** Writes `bytes` to "<legacy data folder>/<relative>". */
		static void writeSource(const std::string& relative, const std::string& bytes)
		{
			writeUnder(Testing::str(resolver().GetSourcePath()), relative, bytes);
		}

		/** Writes "Cinematics/<name>.qzv". */
		static void writeVideo(const std::string& name, const std::string& bytes)
		{
			writeContent("Cinematics/" + name + ".qzv", bytes);
		}

		std::unique_ptr<Zelk2::UI::Cinematics> play(const std::string& name, CallbackLog& callback)
		{
			return std::make_unique<Zelk2::UI::Cinematics>(nullptr, Testing::view(name), callback.make());
		}

		AudioTesting::FakeAudioDevice& audio()
		{
			return *_audio;
		}

	private:
		static void writeUnder(const std::string& folder, const std::string& relative, const std::string& bytes)
		{
			const std::filesystem::path path = std::filesystem::path(folder) / relative;
			std::filesystem::create_directories(path.parent_path());
			ASSERT_TRUE(Testing::WriteFile(path.string(), bytes));
		}

		AudioTesting::FakeAudioDevice* _audio = nullptr;
		bool _savedKeepAspect = false;
		float _savedVolumes[3] = {};
	};
}
