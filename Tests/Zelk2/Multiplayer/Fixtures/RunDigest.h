#pragma once

// The digest of a multiplayer run: values, byte runs and texts folded in order into one 64-bit hash,
// which a test compares with a second run and with a fresh process's.

#include <xxhash.h>

#include <cstdint>
#include <string>
#include <vector>

namespace MultiplayerTesting
{
	class RunDigest
	{
	public:
		RunDigest()
		{
			XXH3_64bits_reset(_state);
		}
		~RunDigest()
		{
			XXH3_freeState(_state);
		}
		RunDigest(const RunDigest&) = delete;
		RunDigest& operator=(const RunDigest&) = delete;

		template<class T>
		void add(const T& value)
		{
			XXH3_64bits_update(_state, &value, sizeof(value));
		}
		/** The length first, so that two runs of bytes never read as one. */
		void addBytes(const std::vector<std::uint8_t>& bytes)
		{
			add(std::uint64_t(bytes.size()));
			XXH3_64bits_update(_state, bytes.data(), bytes.size());
		}
		void addText(const std::string& text)
		{
			add(std::uint64_t(text.size()));
			XXH3_64bits_update(_state, text.data(), text.size());
		}
		std::uint64_t value() const
		{
			return XXH3_64bits_digest(_state);
		}

	private:
		XXH3_state_t* _state = XXH3_createState();
	};
}
