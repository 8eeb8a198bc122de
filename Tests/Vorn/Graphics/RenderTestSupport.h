#pragma once

// What the render core's tests share in both builds: a window whose backend is ready (a GL context
// or the Vulkan surface, `WindowTest`), and capabilities records with the numbers a test chooses
// (`registerDevice`).

#include "Vorn/Backends/SdlTestSupport.h"

#include <Vorn/Graphics/Material.h>
#include <Vorn/Graphics/RHI/RenderBackend.h>
#include <Vorn/ServiceLocator.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace RenderTesting
{
	/** The 32-bit word at byte `offset` of the material's sort record, as the backend's names are stored there. */
	inline std::uint32_t sortRecordWord(const Vorn::Material& material, std::size_t offset)
	{
		std::uint8_t record[Vorn::Material::SortRecordSize];
		material.BuildSortRecord(record);
		std::uint32_t word = 0;
		std::memcpy(&word, record + offset, sizeof(word));
		return word;
	}

	/** A device with chosen numbers; everything not chosen is 0, null or false. */
	class ChosenDevice final : public Vorn::RHI::RhiCapabilitiesBase
	{
	public:
		ChosenDevice& version(std::int32_t major, std::int32_t minor)
		{
			_version[0] = major;
			_version[1] = minor;
			return *this;
		}
		ChosenDevice& with(IntValues index, std::int32_t value)
		{
			_intValues[std::int32_t(index)] = value;
			return *this;
		}
		ChosenDevice& with(Extension extension, bool offered = true)
		{
			_extensions[std::int32_t(extension)] = offered;
			return *this;
		}
	};

	/** A window whose backend is ready, with its device's capabilities registered until the end. */
	class WindowTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			SdlTesting::useX11();
			_device = SdlTesting::makeWindow(64, 64);
			ASSERT_TRUE(_device->isValid());
			Vorn::ServiceLocator::Get().RegisterRhiCapabilities(Vorn::RHI::CreateRhiCapabilities());
		}

		void TearDown() override
		{
			Vorn::ServiceLocator::Get().RegisterRhiCapabilities(nullptr);
			_device.reset();
		}

		/** Registers a device that `choose` fills, in place of the window's own record. */
		template<class Choose>
		static void registerDevice(Choose&& choose)
		{
			auto device = std::make_unique<ChosenDevice>();
			choose(*device);
			Vorn::ServiceLocator::Get().RegisterRhiCapabilities(std::move(device));
		}

	private:
		std::unique_ptr<Vorn::Backends::SdlGfxDevice> _device;
	};
}
