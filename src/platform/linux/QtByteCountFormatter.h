#pragma once

#include <QLocale>

#include "platform/ByteCountFormatter.h"

namespace velmo::platform::linux_impl {

// Sizes in the given locale (the user's by default), in SI units: "1,5 kB" in Indonesian.
class QtByteCountFormatter : public ByteCountFormatter {
public:
    explicit QtByteCountFormatter(QLocale locale = QLocale::system()) : locale_(std::move(locale)) {}

    std::string string(std::int64_t bytes) const override {
        return locale_.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat).toStdString();
    }

private:
    QLocale locale_;
};

}  // namespace velmo::platform::linux_impl
