#pragma once

namespace bb::multimedia {

// Result codes of the media player's operations. 0 is success; callers that only need to
// know whether an operation worked compare against None.
class MediaError
{
public:
    enum Type {
        None = 0,
        Internal = 1,
        InvalidParameter = 2,
        InvalidState = 3,
        UnsupportedOperation = 4,
        UnsupportedMediaType = 5,
        SourceUnavailable = 6,
        Timeout = 7,
    };

private:
    MediaError() = delete;
};

} // namespace bb::multimedia
