#pragma once

// A little-endian gettext catalogue written by the tests, without a hash table, for files no tool
// would make: ids are sorted and stored as given (a plural id is "singular\0plural"); the header is
// the entry with the empty id.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace Testing
{
	inline std::string WriteMoCatalog(const std::map<std::string, std::string>& entries)
	{
		auto setWord = [](std::string& file, std::size_t offset, std::uint32_t value) { std::memcpy(&file[offset], &value, 4); };
		const std::uint32_t count = std::uint32_t(entries.size());
		const std::uint32_t ids = 28;
		const std::uint32_t translations = ids + 8 * count;
		std::string file(translations + 8 * count, '\0');
		setWord(file, 0, 0x950412de);
		setWord(file, 8, count);
		setWord(file, 12, ids);
		setWord(file, 16, translations);
		std::uint32_t index = 0;
		for (const auto& [id, translation] : entries) {
			setWord(file, ids + 8 * index, std::uint32_t(id.size()));
			setWord(file, ids + 8 * index + 4, std::uint32_t(file.size()));
			file += id;
			file += '\0';
			setWord(file, translations + 8 * index, std::uint32_t(translation.size()));
			setWord(file, translations + 8 * index + 4, std::uint32_t(file.size()));
			file += translation;
			file += '\0';
			index++;
		}
		return file;
	}
}
